// The home screen remembers the main action the user last finished: its tile is emphasised and
// the status line says "Ostatnio: …". The mode survives a restart as the `last_action` setting.
//
//   app.state.home_mode = home_mode_of_action(settings.last_action);
//   if (auto mode = home_mode_after_task(app.tasks.kind(), link_answers)) { ... store, save, repaint ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/base/task_kind.hpp"

namespace kovra::gui {

inline constexpr std::uint8_t kNoHomeMode = 0;
inline constexpr std::uint8_t kPackHomeMode = 1;
inline constexpr std::uint8_t kOpenHomeMode = 2;
inline constexpr std::uint8_t kLinksHomeMode = 3;

// "pack" 1, "open" 2, "links" 3; any other text none.
std::uint8_t home_mode_of_action(std::string_view last_action);
// The setting's text of a mode; empty for none.
std::string_view action_of_home_mode(std::uint8_t mode);
// The mode a task that did not fail leads to, by its kind: packing; opening and extracting;
// link analysis only when it analysed at least one file. Other kinds leave the mode alone (none).
std::optional<std::uint8_t> home_mode_after_task(TaskKind kind, std::size_t link_answers);

}  // namespace kovra::gui
