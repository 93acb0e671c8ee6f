// How an own archive's protection is named to the user: the cipher suites' display names and
// the one-line protection label of a packed or opened archive. Texts are Polish and translated
// where they are shown, except describe_protection, which translates itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/names.hpp"
#include "core/kvip/header.hpp"

namespace kovra {

inline constexpr std::string_view kNoEncryptionLabel = "bez szyfrowania";

// The suite as the user sees it: "AES-256-GCM", "kaskada ChaCha20-Poly1305 + AES-256-GCM
// (2x256 bit)", ...; "bez szyfrowania" for suite none.
std::string_view cipher_suite_display_name(CipherSuite suite);

// "bez szyfrowania" for an archive packed without a password (its frames are still authenticated
// under a key from the header), else the suite's display name.
std::string_view header_cipher_label(const Header& header);

// "Dla odbiorców (n) - suite", "Hasło - suite" or "Bez hasła (tylko sumy SHA-256)", translated.
std::string describe_protection(std::uint64_t recipients, bool password, std::string_view suite_name);

}  // namespace kovra
