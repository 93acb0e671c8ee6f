/*
 * Answers the theme's questions from fixed tables and the caller's inputs: which palette to paint
 * with, and which size and face a font has. The functions keep no state and ask the system
 * nothing. A font is worked out in steps: control_font gives a role, font_choice turns it into a
 * size, weight and face kind, then font_height and face_name turn those into pixels and a family
 * name.
 */
#include "gui/widgets/palette.hpp"

#include "gui/base/control_catalogue.hpp"

namespace kovra::gui {

namespace {

// The place in the list is the slot number, so the order must match the kSlot constants. Blue
// comes first in a word: the accent 0x9B6521 is red 0x21, green 0x65, blue 0x9B.
constexpr Palette kLight = {0xF8F5F3, 0xFFFFFF, 0x33261B, 0x66584A, 0xE6DDD5, 0x9B6521,
                            0x5A3B16, 0xF9EEE3, 0x3F7B0F, 0x00538A, 0x1823B4, 0xFFFFFF,
                            0xF0E6DC, 0xA8937F, 0xFFFFFF, 0};
constexpr Palette kDark = {0x201B17, 0x382E25, 0xFAF6F2, 0xD0C5B8, 0x65584B, 0xF5BE7E,
                           0xFFF3E6, 0x4F3920, 0xB3D878, 0x74BDE8, 0xA6A3FF, 0x2B231D,
                           0x48392A, 0xA29282, 0x201B17, 1};
constexpr Palette kContrast = {0x000000, 0x000000, 0x00E6FF, 0xC8C8C8, 0x00E6FF, 0x00E6FF,
                               0x00E6FF, 0x00262B, 0x7CFF7C, 0x00B0FF, 0x8080FF, 0x000000,
                               0x00424A, 0x00E6FF, 0x000000, 1};

// Only asked when no high contrast is on (which would make the palette dark anyway).
bool dark_by_mode(const PaletteInputs& inputs) {
  // An unreadable registry value compares unequal to zero, so it gives the light palette.
  if (inputs.mode == ThemeMode::System) return inputs.apps_use_light_theme == 0u;
  return inputs.mode == ThemeMode::Dark;
}

}  // namespace

const Palette& light_palette() { return kLight; }
const Palette& dark_palette() { return kDark; }
const Palette& contrast_palette() { return kContrast; }

std::string_view theme_mode_name(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::System: return "system";
    case ThemeMode::Dark: return "dark";
    case ThemeMode::Light: break;
  }
  return "light";
}

ThemeMode theme_mode_from_name(std::string_view name) {
  if (name == "system") return ThemeMode::System;
  if (name == "dark") return ThemeMode::Dark;
  return ThemeMode::Light;
}

const Palette& choose_palette(const PaletteInputs& inputs) {
  if (inputs.forced_contrast || inputs.system_contrast) return kContrast;
  return dark_by_mode(inputs) ? kDark : kLight;
}

FontChoice font_choice(FontRole role) {
  switch (role) {
    case FontRole::Semibold: return {110, 600, FaceKind::Text};
    case FontRole::Title: return {150, 600, FaceKind::Display};
    case FontRole::Small: return {105, 400, FaceKind::Text};
    case FontRole::Mono: return {100, 400, FaceKind::Mono};
    case FontRole::Icon: return {120, 400, FaceKind::Icon};
    case FontRole::LargeIcon: return {180, 400, FaceKind::Icon};
    case FontRole::Body: break;
  }
  return {110, 400, FaceKind::Text};
}

// 720 is 72 points per inch times ten, and 360 is half of it, for rounding: 110 tenths at 96 dpi
// give 10920 / 720 = 15, so -15. The cast precedes the minus because the quotient is unsigned.
std::int32_t font_height(std::uint32_t tenths_of_point, std::uint32_t dpi) {
  return -static_cast<std::int32_t>((dpi * tenths_of_point + 360) / 720);
}

std::wstring_view face_name(FaceKind face, const FontFiles& files) {
  switch (face) {
    case FaceKind::Mono: return L"Cascadia Mono";
    case FaceKind::Icon:
      // Tested first, so it overrides fluent_icons.
      if (files.icon_font_missing) return L"Marlett";
      return files.fluent_icons ? L"Segoe Fluent Icons" : L"Segoe MDL2 Assets";
    case FaceKind::Display:
      return files.variable_text ? L"Segoe UI Variable Display" : L"Segoe UI";
    case FaceKind::Text: break;
  }
  return files.variable_text ? L"Segoe UI Variable Text" : L"Segoe UI";
}

FontRole control_font(ControlId id) { return control_roles(id).font; }

}  // namespace kovra::gui
