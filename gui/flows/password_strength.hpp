// How hard a typed password is to guess, as the level the password meters show and the pack
// check asks about: 0 for the empty password, then 1 weak to 4 very strong. The estimate is in
// bits: the character pool times a length that counts runs (aaaa, abcd, 4321) for little,
// halved when a well-known password is inside, and capped by the phrase estimate when the
// password is words of the built-in list joined by "-".
//
//   const std::uint8_t level = score_password_strength(typed);  // the caller wipes `typed`
//   set_meter(level, password_meter_text(typed, level));
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra::gui {

// Pure; never fails and does not wipe its input.
std::uint8_t score_password_strength(std::string_view password);

// The level a meter shows: a password the program generated itself is very strong whatever its
// words score (six words of the built-in list carry more than the estimate credits them).
std::uint8_t password_meter_level(std::string_view password, bool generated);

// Below the five characters a meter asks for (the empty field included).
bool below_meter_minimum(std::string_view password);

// The Polish text under a meter: "Minimum 5 znaków" below 5 characters (the empty field
// included), else the word of the level ("Słabe" … "Bardzo silne").
std::string_view password_meter_text(std::string_view password, std::uint8_t level);

}  // namespace kovra::gui
