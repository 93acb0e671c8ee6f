/*
 * Turns a finished task into a home mode, and modes into setting text and back, through one table
 * indexed by mode number.
 */
#include "gui/screens/pack/home_mode.hpp"

#include <array>

namespace kovra::gui {

namespace {

// Order must follow the mode constants: "links" sits at index 3, which is kLinksHomeMode.
constexpr std::array<std::string_view, 4> kActions = {"", "pack", "open", "links"};

}  // namespace

std::uint8_t home_mode_of_action(std::string_view last_action) {
  for (std::uint8_t mode = kPackHomeMode; mode < kActions.size(); ++mode) {
    if (kActions[mode] == last_action) return mode;
  }
  return kNoHomeMode;
}

// Modes from 4 up lie past the table, so they get the fallback instead of an out-of-range read.
std::string_view action_of_home_mode(std::uint8_t mode) { return mode < kActions.size() ? kActions[mode] : ""; }

std::optional<std::uint8_t> home_mode_after_task(TaskKind kind, std::size_t link_answers) {
  if (kind == TaskKind::Pack) return kPackHomeMode;
  if (kind == TaskKind::Open || kind == TaskKind::Extract) return kOpenHomeMode;
  if (kind == TaskKind::Links && link_answers > 0) return kLinksHomeMode;
  // An empty optional is distinct from kNoHomeMode, which is itself a mode value.
  return std::nullopt;
}

}  // namespace kovra::gui
