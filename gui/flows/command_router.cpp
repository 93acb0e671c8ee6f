/*
 * Registration fills one table per stage, and routing walks those tables in a fixed order until
 * one takes the id. The first action registered for an id at a stage stays in force; a repeat is
 * only noted in double_claims_. dispatch takes the flow guard and enters route, which ends in
 * route_gated once the gate is passed. forward enters route without the guard, since its caller
 * already runs inside a dispatch that holds it.
 */
#include "gui/flows/command_router.hpp"

#include <cassert>

#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

ControlId command_alias(ControlId id) {
  const ControlId command = control_roles(id).command;
  return command != 0 ? command : id;
}

void CommandRouter::on_screen(Screen screen, Handler handler) {
  screen_handlers_[screen].push_back(std::move(handler));
}

void CommandRouter::on_screen(Screen screen, std::initializer_list<ControlId> ids, Action action) {
  for (ControlId id : ids) {
    if (!screen_actions_.try_emplace({screen, id}, action).second) double_claims_.push_back({screen, id});
  }
}

void CommandRouter::claim(std::map<ControlId, Action>& actions, ControlId id, Action action) {
  if (!actions.try_emplace(id, std::move(action)).second) double_claims_.push_back({std::nullopt, id});
}

void CommandRouter::any_time(std::initializer_list<ControlId> ids, Action action) {
  for (ControlId id : ids) claim(any_time_, id, action);
}

void CommandRouter::add_sub_handler(Handler handler) { sub_handlers_.push_back(std::move(handler)); }

void CommandRouter::on_final(std::initializer_list<ControlId> ids, Action action) {
  for (ControlId id : ids) claim(final_, id, action);
}

void CommandRouter::on_menu(MenuCommand command, Action action) {
  const auto stage = menu_command_stage(command);
  // The assert stops debug builds on an id outside the menu table; with asserts compiled out, the
  // return below leaves the command unregistered.
  assert(stage.has_value());
  if (!stage) return;
  claim(*stage == CommandStage::AnyTime ? any_time_ : final_, command, std::move(action));
}

std::vector<MenuCommand> CommandRouter::menu_commands_without_action() const {
  std::vector<MenuCommand> missing;
  for (const MenuCommandRow& row : menu_command_rows()) {
    const auto& actions = row.stage == CommandStage::AnyTime ? any_time_ : final_;
    if (!actions.contains(row.command)) missing.push_back(row.command);
  }
  return missing;
}

CommandOutcome CommandRouter::dispatch(ControlId id, const CommandContext& context) {
  // borrow must live until route returns, because it is what makes a nested dispatch fail here and
  // busy() report true. Testing a temporary instead would release the guard before the handler
  // runs.
  auto borrow = flow_.try_write();
  if (!borrow) return CommandOutcome::Ignored;
  return route(id, context);
}

CommandOutcome CommandRouter::forward(ControlId id, const CommandContext& context) {
  return route(id, context);
}

CommandOutcome CommandRouter::route(ControlId id, const CommandContext& context) {
  const auto owned = screen_actions_.find({context.screen, id});
  if (owned != screen_actions_.end()) {
    owned->second(id);
    return CommandOutcome::Handled;
  }
  const auto bound = screen_handlers_.find(context.screen);
  if (bound != screen_handlers_.end()) {
    // Handlers run in registration order and the first true ends the walk. A handler must not
    // register another one for the same screen while it runs, as push_back may move the vector
    // being iterated.
    for (const Handler& handler : bound->second) {
      if (handler(id)) return CommandOutcome::Handled;
    }
  }
  const auto any = any_time_.find(id);
  if (any != any_time_.end()) {
    // Enter starts the screen's default action, which never runs beside a task.
    if (id == kEnterCommand && context.task_running) return CommandOutcome::Ignored;
    any->second(id);
    return CommandOutcome::Handled;
  }
  if (context.task_running || context.screen == Screen::MouseEntropy) return CommandOutcome::Ignored;
  // The alias is applied only here, so the earlier stages match the raw tile id while the
  // sub-handlers and the final table see the command it stands for.
  return route_gated(command_alias(id));
}

CommandOutcome CommandRouter::route_gated(ControlId id) {
  for (const Handler& handler : sub_handlers_) {
    if (handler(id)) return CommandOutcome::Handled;
  }
  const auto action = final_.find(id);
  if (action == final_.end()) return CommandOutcome::Unhandled;
  action->second(id);
  return CommandOutcome::Handled;
}

}  // namespace kovra::gui
