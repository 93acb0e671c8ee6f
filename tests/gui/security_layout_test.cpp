/*
 * Checks the security window's password rule, control places and field frames by calling plain
 * functions with numbers and texts, so no window is created here.
 */
#include "gui/screens/pack/security_layout.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kovra::gui {
namespace {

TEST(SecurityWindow, PasswordRule) {
  struct Case {
    std::string_view password, repeated;
    std::optional<std::string_view> problem;
  };
  // The limit of five counts characters, not bytes. An empty pair matches itself, yet it is still
  // reported as too short.
  const Case cases[] = {
      {"ąęść", "ąęść", "Hasło musi mieć co najmniej 5 znaków."},  // 8 bytes, 4 characters
      {"ąęśćż", "ąęśćż", std::nullopt},
      {"abcd", "abcd", "Hasło musi mieć co najmniej 5 znaków."},
      {"abcde", "abcdf", "Hasła się różnią."},
      {"abcde", "", "Hasła się różnią."},
      {"", "", "Hasło musi mieć co najmniej 5 znaków."},
  };
  for (const Case& c : cases) EXPECT_EQ(security_password_problem(c.password, c.repeated), c.problem) << c.password;
}

TEST(SecurityWindow, Layout) {
  // 96 dpi, a client of 604 x 571: M = 24, W = 556.
  std::map<ControlId, Place> places;
  for (const auto& [id, place] : security_window_layout(604, 571, 96)) places[id] = place;
  // The map holds one entry per id, so a repeated control makes this count fall short. It has to
  // come before the lookups, because operator[] adds an id that is absent.
  EXPECT_EQ(places.size(), std::size(kSecurityWindowControls));
  EXPECT_EQ(places[211], (Place{34, 130, 536, 23}));
  EXPECT_EQ(places[216], (Place{24, 271, 185, 28}));
  EXPECT_EQ(places[233], (Place{209, 271, 371, 28}));
  EXPECT_EQ(places[277], (Place{24, 377, 556, 52}));
  EXPECT_EQ(places[222], (Place{24, 475, 556, 24}));
  EXPECT_EQ(places[230], (Place{24 + 2 * 111, 339, 107, 32}));
  EXPECT_EQ(places[1609], (Place{24, 515, 125, 38}));
  EXPECT_EQ(places[1608], (Place{350, 515, 230, 38}));
  // 144 dpi: lengths scale, the divisions use the scaled width.
  places.clear();
  for (const auto& [id, place] : security_window_layout(906, 856, 144)) places[id] = place;
  EXPECT_EQ(places[210], (Place{36, 144, 834, 30}));
  // 834 / 5 is 166 in whole numbers, so the fifth column starts at 36 + 4 * 166 = 700.
  EXPECT_EQ(places[232], (Place{36 + 4 * 166, 509, 160, 48}));
}

TEST(SecurityWindow, FieldFramesSurroundTheFieldsAtEveryDpi) {
  // The frame lies 9 pixels out at the sides and 8 above and below; at 144 dpi 13.5 becomes 14.
  EXPECT_EQ(security_field_frame({34, 130, 570, 153}, 96), (Rect{25, 122, 579, 161}));
  EXPECT_EQ(security_field_frame({51, 195, 855, 230}, 144), (Rect{37, 183, 869, 242}));
}

}  // namespace
}  // namespace kovra::gui
