// The three built-in palettes, how one is chosen, and the sizes and faces of the theme's fonts.
// Colours are COLORREF words (0x00BBGGRR); slot 15 is the dark flag. Painters name slots, never
// literal colours:
//
//   const Palette& p = choose_palette(inputs);
//   fill(rect, p[kSlotCard]);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/base/control_catalogue.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

using Palette = std::array<std::uint32_t, 16>;

inline constexpr std::size_t kSlotBackground = 0;
inline constexpr std::size_t kSlotCard = 1;
inline constexpr std::size_t kSlotText = 2;
inline constexpr std::size_t kSlotSecondaryText = 3;
inline constexpr std::size_t kSlotBorder = 4;
inline constexpr std::size_t kSlotAccent = 5;
inline constexpr std::size_t kSlotAccentPressed = 6;
inline constexpr std::size_t kSlotSoftAccent = 7;
inline constexpr std::size_t kSlotSuccess = 8;
inline constexpr std::size_t kSlotWarning = 9;
inline constexpr std::size_t kSlotError = 10;
inline constexpr std::size_t kSlotInput = 11;
inline constexpr std::size_t kSlotInputPressed = 12;
inline constexpr std::size_t kSlotMutedOutline = 13;
inline constexpr std::size_t kSlotOnAccent = 14;
inline constexpr std::size_t kSlotDarkFlag = 15;

const Palette& light_palette();
const Palette& dark_palette();
const Palette& contrast_palette();
inline bool is_dark(const Palette& palette) { return palette[kSlotDarkFlag] != 0; }

// Stored in the settings' "theme" key as "system", "light", "dark".
enum class ThemeMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };
std::string_view theme_mode_name(ThemeMode mode);
// Anything but "system" and "dark" is light, the mode a fresh install starts in.
ThemeMode theme_mode_from_name(std::string_view name);

// What the system says, read by the window code; a failed read is none (or false).
struct PaletteInputs {
  ThemeMode mode = ThemeMode::Light;
  bool forced_contrast = false;
  bool system_contrast = false;
  std::optional<std::uint32_t> apps_use_light_theme;  // the registry's DWORD, none when unreadable
};

// Forced contrast wins over everything; then the system's high contrast; then the mode.
const Palette& choose_palette(const PaletteInputs& inputs);

// The sizes and faces of the theme's seven fonts (FontRole, a trait of every control's row).
enum class FaceKind : std::uint8_t { Text, Display, Mono, Icon };

struct FontChoice {
  std::uint32_t tenths_of_point = 0;
  std::int32_t weight = 400;
  FaceKind face = FaceKind::Text;
};

FontChoice font_choice(FontRole role);
// The character height CreateFont takes (negative): -((dpi x tenths + 360) / 720).
std::int32_t font_height(std::uint32_t tenths_of_point, std::uint32_t dpi);

// Which fonts the machine has: the variable text face and the newer icon face are optional.
struct FontFiles {
  bool variable_text = false;
  bool fluent_icons = false;
  // Neither icon family is installed (Wine, stripped systems): the icon fonts fall back to
  // Marlett, which every Windows and Wine has, and the glyphs are drawn as its stand-ins.
  bool icon_font_missing = false;
};
std::wstring_view face_name(FaceKind face, const FontFiles& files);

// The font of a control: its row's font role.
FontRole control_font(ControlId id);

}  // namespace kovra::gui
