/*
 * Checks the tables and small rules that decide how the window looks: which palette is used, how
 * theme modes are named, and which font face, size and weight a role or a control gets. The
 * system's settings and the installed fonts come in as arguments, so the results do not depend on
 * the machine running the tests.
 */
#include "gui/widgets/palette.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(Palette, TablesHoldTheirAnchorColours) {
  EXPECT_EQ(light_palette()[kSlotBackground], 0xF8F5F3u);
  EXPECT_EQ(light_palette()[kSlotAccent], 0x9B6521u);
  EXPECT_EQ(dark_palette()[kSlotText], 0xFAF6F2u);
  EXPECT_EQ(dark_palette()[kSlotOnAccent], 0x201B17u);
  EXPECT_EQ(contrast_palette()[kSlotText], 0x00E6FFu);
  EXPECT_EQ(contrast_palette()[kSlotSoftAccent], 0x00262Bu);
  EXPECT_FALSE(is_dark(light_palette()));
  EXPECT_TRUE(is_dark(dark_palette()));
  EXPECT_TRUE(is_dark(contrast_palette()));
}

// Contrast, forced or set in the system, wins over the mode. The last input counts only in System
// mode, where 0 means dark, 1 means light and an unreadable value falls back to light.
TEST(Palette, ChoiceByModeContrastAndSystem) {
  struct Case {
    const char* name;
    PaletteInputs inputs;
    const Palette* expected;
  };
  const Case cases[] = {
      {"light", {ThemeMode::Light, false, false, 0u}, &light_palette()},
      {"dark", {ThemeMode::Dark, false, false, {}}, &dark_palette()},
      {"system dark", {ThemeMode::System, false, false, 0u}, &dark_palette()},
      {"system light", {ThemeMode::System, false, false, 1u}, &light_palette()},
      {"system unreadable", {ThemeMode::System, false, false, {}}, &light_palette()},
      {"light, system contrast", {ThemeMode::Light, false, true, 1u}, &contrast_palette()},
      {"dark, forced contrast", {ThemeMode::Dark, true, false, {}}, &contrast_palette()},
      {"system, forced contrast", {ThemeMode::System, true, false, 1u}, &contrast_palette()},
  };
  // Addresses are compared, so the function must return a reference to the shared table and not to
  // a copy.
  for (const Case& c : cases) EXPECT_EQ(&choose_palette(c.inputs), c.expected) << c.name;
}

// Names are matched with their case, so "Dark" is unknown and falls back to light.
TEST(Palette, ModeNamesRoundTripAndUnknownIsLight) {
  for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark}) {
    EXPECT_EQ(theme_mode_from_name(theme_mode_name(mode)), mode);
  }
  EXPECT_EQ(theme_mode_from_name("Dark"), ThemeMode::Light);
  EXPECT_EQ(theme_mode_from_name(""), ThemeMode::Light);
}

TEST(Fonts, HeightsAtTheLayoutDpi) {
  // The rounding rule gives -17 for the body at 110 dpi (text size 115): (110 x 110 + 360) / 720.
  struct Case {
    FontRole role;
    std::uint32_t dpi;
    std::int32_t expected;
  };
  // At 96 dpi the body gives (110 x 96 + 360) / 720 = 15. The 720 is 72 points per inch times ten
  // for tenths of a point, and the 360 rounds to nearest. The sign is negative because Windows
  // then takes the height as that of the characters, not of the whole cell.
  for (const Case& c : {Case{FontRole::Body, 96, -15}, Case{FontRole::Title, 96, -20},
                        Case{FontRole::Small, 96, -14}, Case{FontRole::Mono, 96, -13},
                        Case{FontRole::Icon, 96, -16}, Case{FontRole::LargeIcon, 96, -24},
                        Case{FontRole::Body, 110, -17}, Case{FontRole::Semibold, 96, -15}}) {
    EXPECT_EQ(font_height(font_choice(c.role).tenths_of_point, c.dpi), c.expected);
  }
  EXPECT_EQ(font_choice(FontRole::Semibold).weight, 600);
}

TEST(Fonts, FacesFallBackWhenTheNewerFontsAreMissing) {
  const FontFiles none{};
  const FontFiles both{true, true};
  EXPECT_EQ(face_name(FaceKind::Text, none), L"Segoe UI");
  EXPECT_EQ(face_name(FaceKind::Display, none), L"Segoe UI");
  EXPECT_EQ(face_name(FaceKind::Icon, none), L"Segoe MDL2 Assets");
  EXPECT_EQ(face_name(FaceKind::Text, both), L"Segoe UI Variable Text");
  EXPECT_EQ(face_name(FaceKind::Display, both), L"Segoe UI Variable Display");
  EXPECT_EQ(face_name(FaceKind::Icon, both), L"Segoe Fluent Icons");
  EXPECT_EQ(face_name(FaceKind::Mono, none), L"Cascadia Mono");
  // The third flag alone changes the icon face to Marlett and leaves the text face as it was.
  const FontFiles no_icons{false, false, true};
  EXPECT_EQ(face_name(FaceKind::Icon, no_icons), L"Marlett");
  EXPECT_EQ(face_name(FaceKind::Text, no_icons), L"Segoe UI");
}

TEST(Fonts, ControlFontsByTable) {
  EXPECT_EQ(control_font(201), FontRole::Title);
  EXPECT_EQ(control_font(1795), FontRole::Semibold);
  EXPECT_EQ(control_font(403), FontRole::Small);
  EXPECT_EQ(control_font(602), FontRole::Mono);
  EXPECT_EQ(control_font(221), FontRole::Body);
}

}  // namespace
}  // namespace kovra::gui
