// The security window's fixed layout and its acceptance rule, apart from the window itself
// (security_window_windows.cpp), which borrows the pack screen's password controls.
//
//   for (const auto& [id, place] : security_window_layout(client_width, client_height, dpi)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The controls the window borrows, in the order they are moved in and out.
inline constexpr ControlId kSecurityWindowControls[] = {
    ctl::pack::password_label, ctl::pack::password,          ctl::pack::repeat_label,    ctl::pack::repeat,
    ctl::pack::show_password,  ctl::pack::strength,          ctl::pack::status,          ctl::pack::cipher_label,
    ctl::pack::cipher_aes,     ctl::pack::cipher_two,        ctl::pack::cipher_twofish,  ctl::pack::cipher_serpent,
    ctl::pack::cipher_three,   ctl::pack::remember_password, ctl::mouse_entropy::option, ctl::security::confirm,
    ctl::security::cancel,     ctl::pack::cipher_note};
// The window's outer size at 96 dpi.
inline constexpr std::int32_t kSecurityWindowWidth = 620;
inline constexpr std::int32_t kSecurityWindowHeight = 610;
inline constexpr std::size_t kMinimumPasswordCharacters = 5;

// Every borrowed control's place in a client area of the given size (already scaled), at dpi.
std::vector<std::pair<ControlId, Place>> security_window_layout(std::int32_t client_width, std::int32_t client_height,
                                                                std::uint32_t dpi);
// The rounded frame painted behind each password field: the field grown by 9 units sideways and
// 8 up and down, with corners of kSecurityFrameCorner units.
inline constexpr ControlId kSecurityFramedFields[] = {ctl::pack::password, ctl::pack::repeat};
inline constexpr std::int32_t kSecurityFrameCorner = 6;
Rect security_field_frame(const Rect& field, std::uint32_t dpi);
// The message that keeps the window open (Polish, to translate), or nothing to accept: at
// least five characters (not bytes), both fields alike.
std::optional<std::string_view> security_password_problem(std::string_view password, std::string_view repeated);

}  // namespace kovra::gui
