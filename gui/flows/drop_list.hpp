// The Windows file-list block (CF_HDROP) that every file drop and every pasted file list carries:
// a 20-byte DROPFILES header (u32 offset of the list, the drop point, u32 non-client flag, u32
// wide flag) and at the offset NUL-terminated names ended by an empty name, UTF-16 when the
// wide flag is set, else in the system's ANSI code page. Only absolute paths that name no
// device or pipe are taken; anything else refuses the whole list with a text for the user.
//
//   auto paths = parse_drop_list(block, system_ansi_decoder);
//   if (!paths) show_error_box(window, "Dodawanie plików", tr(paths.error()));
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/base/screens.hpp"

namespace kovra::gui {

inline constexpr std::size_t kDropHeaderBytes = 20;
inline constexpr std::size_t kDropBlockMinBytes = 24;
inline constexpr std::size_t kDropBlockMaxBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kDropMaxNameUnits = 32'767;
inline constexpr std::size_t kDropMaxPaths = 10'000;

// Converts ANSI bytes (the names with their NULs) to UTF-16; nothing when a byte sequence is
// invalid in the code page.
using AnsiDecoder = std::function<std::optional<std::u16string>(std::span<const std::byte>)>;

// The paths in list order, duplicates kept, or the Polish text of the first fault.
std::expected<std::vector<std::u16string>, std::string_view> parse_drop_list(std::span<const std::byte> block,
                                                                               const AnsiDecoder& decode_ansi);

// Absolute by Windows rules: "C:\..." ("C:/..."), or a path beginning with two separators.
bool is_absolute_windows_path(std::u16string_view path);

// The screens that take dropped or pasted files: home, link analysis, pack, advanced options,
// the send wizard and PDF protection.
bool screen_takes_files(Screen screen);

// When a drag over the window may drop its files: only a list of files, offered for copying,
// onto a screen that takes files, while nothing else is going on.
struct DropConditions {
  Screen screen = Screen::Home;
  bool has_files = false;
  bool copy_offered = false;
  bool flow_busy = false;
  bool task_running = false;
  bool end_question_open = false;
  bool close_requested = false;
};
bool drop_allowed(const DropConditions& conditions);

}  // namespace kovra::gui
