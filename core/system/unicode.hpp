// Unicode services the platform provides: compatibility normalisation (NFKC) and whether a
// code point is assigned, from ICU natively and from the Windows national language support.
// Both answer for the Unicode version their platform carries.
//
//   if (nfkc_normalize(text) != text) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The NFKC form, or nothing when the platform refuses the text.
std::optional<std::u32string> nfkc_normalize(std::u32string_view text);

bool unicode_assigned(char32_t code_point);

}  // namespace kovra
