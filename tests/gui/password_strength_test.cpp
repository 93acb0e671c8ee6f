#include "gui/flows/password_strength.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovra::gui {
namespace {

TEST(PasswordStrength, LevelsOfTypicalPasswords) {
  struct Case {
    std::string_view password;
    std::uint8_t level;
  };
  for (const Case& c : {
           Case{"", 0},
           Case{"x", 1},
           Case{"aaaaaaaaaaaa", 1},           // a run: 4.85 counted characters, about 22.8 bits
           Case{"Kq7!mZ2#pL9$", 3},           // pool 95, twelve characters: about 78.8 bits
           Case{"Kq7!mZ2#pL9$wR", 4},         // fourteen: about 92 bits
           Case{"abakan-abakus-abeceda", 1},  // three list words: 33 bits
           Case{"abakan1-abakus2-abeceda3", 1},
           Case{"abakan-abakus-abeceda-abakan-abakus-abeceda", 3},  // six words: 66 bits
           Case{"ABAKAN-Abakus-abeceda", 1},  // words count whatever their case
       }) {
    EXPECT_EQ(score_password_strength(c.password), c.level) << c.password;
  }
}

TEST(PasswordStrength, CommonPasswordsHalveTheEstimateOnce) {
  // 17 characters of four groups would be very strong; with "password" inside half of it.
  EXPECT_EQ(score_password_strength("MojePassword2024!"), 2);
  EXPECT_EQ(score_password_strength("MojeXyzvwqtu2024!"), 4);
  // "zaq1" and "zaq12wsx" both match: 94 bits halved once give 47 (level 2), twice would be 1.
  EXPECT_EQ(score_password_strength("Qb!zaq12wsxM#kR"), 2);
  // Upper-case Polish letters are lowered before the comparison.
  EXPECT_LT(score_password_strength("HASŁOkrólewskieZ9"), score_password_strength("HARŁOkrólewskieZ9"));
}

TEST(PasswordStrength, PiecesThatAreNotListWordsGiveNoPhraseEstimate) {
  // With the phrase cap (22 or 33 bits) each would be level 1; by characters alone they are not.
  EXPECT_EQ(score_password_strength("abakan--abakus"), 2);   // an empty piece
  EXPECT_EQ(score_password_strength("abakan-7-abakus"), 3);  // a lone digit is no word
  EXPECT_EQ(score_password_strength("abakan-Qx7!kz-abakus"), 4);
}

TEST(PasswordStrength, MeterTextNeedsFiveCharacters) {
  EXPECT_EQ(password_meter_text("", 0), "Minimum 5 znaków");
  EXPECT_EQ(password_meter_text("ąęść", 1), "Minimum 5 znaków");  // four characters, eight bytes
  EXPECT_EQ(password_meter_text("ąęśćż", 1), "Słabe");
  EXPECT_EQ(password_meter_text("abcdefgh", 4), "Bardzo silne");
}

TEST(PasswordStrength, AGeneratedPasswordIsVeryStrongButAnEmptyFieldStaysEmpty) {
  // Whatever the estimate makes of the words the generator drew, they are its own.
  const std::string_view words = "kot-dom-las";
  ASSERT_LT(score_password_strength(words), 4);
  EXPECT_EQ(password_meter_level(words, true), 4);
  EXPECT_EQ(password_meter_level(words, false), score_password_strength(words));
  EXPECT_EQ(password_meter_level("", true), 0);
}

}  // namespace
}  // namespace kovra::gui
