// The routing core of the main window's commands. Every click, menu item, accelerator and the
// dialog keys Enter (1) and Escape (2) arrive here as a 16-bit id and are routed in stages:
// commands bound to the current screen, commands that work at any time, then, past the gate,
// the tile aliases, the chain of sub-handlers owned by the flows, and the final table by id.
//
// A command that arrives while another one is being handled (from the nested message loop of a
// message box, a dialog or the security window) is ignored: one guard object is held for the
// whole of a dispatch, so a second command never runs inside the first. A handler that itself
// chooses a further command (the help button's popup, Escape) passes it on with `forward`.
//
//   CommandRouter router;
//   router.on_screen(Screen::About, [&](ControlId id) { return about_command(id); });
//   router.any_time({ctl::top_bar::text_smaller, cmd::text_smaller}, [&](ControlId) { step_text_size(false); });
//   router.on_menu(cmd::new_archive, [&](ControlId) { pick_and_pack(); });   // at the menu table's stage
//   router.dispatch(id, {.screen = app.screen, .task_running = app.task.has_value()});
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gui/flows/menu_commands.hpp"
#include "gui/base/borrow_guard.hpp"
#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

inline constexpr ControlId kEnterCommand = 1;
inline constexpr ControlId kEscapeCommand = 2;

struct CommandContext {
  Screen screen = Screen::Home;
  bool task_running = false;
};

enum class CommandOutcome : std::uint8_t {
  Handled,
  Ignored,    // refused: a command is being handled, a task runs, or the entropy screen is shown
  Unhandled,  // no stage knows the id
};

// The home screen's icon tiles that stand for other commands once past the gate.
ControlId command_alias(ControlId id);

class CommandRouter {
 public:
  // Returns true when it handled the id; false lets the id go on to the later stages.
  using Handler = std::function<bool(ControlId)>;
  using Action = std::function<void(ControlId)>;

  void on_screen(Screen screen, Handler handler);
  // The handler of these ids on that screen, the one owner of each (screen, id) it names.
  void on_screen(Screen screen, std::initializer_list<ControlId> ids, Action action);
  void any_time(std::initializer_list<ControlId> ids, Action action);
  void add_sub_handler(Handler handler);
  void on_final(std::initializer_list<ControlId> ids, Action action);
  // A menu item's action, at the stage the menu table gives it; an id that is no menu item is
  // a programming fault.
  void on_menu(MenuCommand command, Action action);
  // The menu items that have no action at their stage: each would do nothing when chosen.
  std::vector<MenuCommand> menu_commands_without_action() const;
  // Every id registered twice at one stage (on one screen, any time, or final): a click has one
  // handler, so each of these is a fault of the registration. None means any screen.
  struct Claim {
    std::optional<Screen> screen;
    ControlId id = 0;
    friend bool operator==(const Claim&, const Claim&) = default;
  };
  std::vector<Claim> double_claims() const { return double_claims_; }

  CommandOutcome dispatch(ControlId id, const CommandContext& context);
  // For a handler that picks another command itself while it runs.
  CommandOutcome forward(ControlId id, const CommandContext& context);
  bool busy() const { return !flow_.is_free(); }

 private:
  CommandOutcome route(ControlId id, const CommandContext& context);
  CommandOutcome route_gated(ControlId id);
  void claim(std::map<ControlId, Action>& actions, ControlId id, Action action);

  std::map<Screen, std::vector<Handler>> screen_handlers_;
  std::map<ControlId, Action> any_time_;
  std::vector<Handler> sub_handlers_;
  std::map<ControlId, Action> final_;
  std::map<std::pair<Screen, ControlId>, Action> screen_actions_;
  std::vector<Claim> double_claims_;
  BorrowGuard flow_;
};

}  // namespace kovra::gui
