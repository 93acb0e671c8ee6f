// SASLprep (the stringprep profile for user names and passwords): non-ASCII spaces become a
// space, characters commonly mapped to nothing are removed, the text is put in NFKC form,
// and prohibited characters, unassigned code points and mixed-direction texts are refused.
// The PDF AES-256 security handler prepares passwords this way, so a password it would change
// opens nothing when typed again.
//
// Unassigned code points and NFKC follow the platform's Unicode version (core/system/unicode.hpp);
// the direction classes are those of Hebrew, Arabic, Syriac and Thaana with their marks.
//
//   if (saslprep(password) != password) refuse();
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The prepared text, or nothing when the text is not UTF-8 or SASLprep refuses it.
std::optional<std::string> saslprep(std::string_view utf8);

}  // namespace kovra
