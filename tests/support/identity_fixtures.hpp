// Deterministic identities for tests: the keys follow from a name and one seed byte, so a test
// can build the same person twice or two different people without touching the random
// generator, and identity files use Argon2id parameters small enough to run in milliseconds.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/crypto/identity.hpp"
#include "core/crypto/secret.hpp"

namespace kovra::testing {

// The smallest parameters the bounds allow for one lane.
inline constexpr Argon2Params kTestArgon2{8, 1, 1};

inline IdentityKeys test_identity_keys(std::string_view name, std::uint8_t seed) {
  std::array<std::byte, kIdentitySecretSize> secret{};
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::byte>(seed * 31 + i);
  return derive_identity_keys(name, secret_take_bytes(secret));
}

inline UnlockedIdentity test_identity(std::string_view name, std::uint8_t seed) {
  return {test_identity_keys(name, seed), std::nullopt};
}

inline SecretBuffer test_password(std::string_view text) {
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace kovra::testing
