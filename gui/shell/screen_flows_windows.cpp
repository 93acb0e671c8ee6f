// The walk over the registered flows: the window procedure, the task finish and the screen
// switch ask here, so that a new flow registers itself instead of being named in each of them.
#include <algorithm>
#include <cassert>

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

template <typename Key>
bool claimed(const App& app, const Key& key, std::vector<Key> ScreenFlow::*keys) {
  return std::ranges::any_of(app.screen_flows,
                             [&](const ScreenFlow& flow) { return std::ranges::find(flow.*keys, key) != (flow.*keys).end(); });
}

}  // namespace

void register_screen_flow(App& app, ScreenFlow flow) {
  // Two flows answering for one task's results or one list would each expect to be alone.
  for ([[maybe_unused]] TaskKind kind : flow.tasks) assert(!claimed(app, kind, &ScreenFlow::tasks));
  for ([[maybe_unused]] ControlId list : flow.lists) assert(!claimed(app, list, &ScreenFlow::lists));
  app.screen_flows.push_back(std::move(flow));
}

bool flow_task_finished(App& app, TaskResult& result, TaskKind kind) {
  for (const ScreenFlow& flow : app.screen_flows) {
    if (std::ranges::find(flow.tasks, kind) != flow.tasks.end()) return flow.task_finished(result, kind);
  }
  return false;
}

bool flow_edit_changed(App& app, ControlId edit) {
  return std::ranges::any_of(app.screen_flows,
                             [&](const ScreenFlow& flow) { return flow.edit_changed && flow.edit_changed(edit); });
}

LRESULT flow_list_notify(App& app, const NMHDR& header) {
  const auto list = static_cast<ControlId>(header.idFrom);
  for (const ScreenFlow& flow : app.screen_flows) {
    if (std::ranges::find(flow.lists, list) != flow.lists.end()) return flow.list_notify(header);
  }
  return 0;
}

void flows_screen_leaving(App& app, Screen from, Screen to) {
  for (const ScreenFlow& flow : app.screen_flows) {
    if (flow.screen_leaving) flow.screen_leaving(from, to);
  }
}

void flows_screen_showing(App& app, Screen screen) {
  for (const ScreenFlow& flow : app.screen_flows) {
    if (flow.screen_showing) flow.screen_showing(screen);
  }
}

}  // namespace kovra::gui
