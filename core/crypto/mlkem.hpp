// ML-KEM-768 key encapsulation (FIPS 203): the post-quantum half of the recipient key wrap.
// Hashing goes through libgcrypt; everything else is done here, in constant time wherever
// secret values are involved.
//
// Keys, ciphertexts and shared secrets are byte strings in the standard's encodings. Secret
// outputs (the decapsulation key and the shared secret) are written into caller-supplied spans
// so that the caller can place them straight into protected memory; this module leaves no copy
// of them behind. Outputs must not overlap inputs.
#pragma once

#include <cstddef>
#include <span>

#include "core/base/error.hpp"

namespace kovra {

inline constexpr std::size_t kMlkem768EncapsKeySize = 1184;
inline constexpr std::size_t kMlkem768DecapsKeySize = 2400;
inline constexpr std::size_t kMlkem768CiphertextSize = 1088;
inline constexpr std::size_t kMlkem768SharedSecretSize = 32;
// The key-generation seed is d ‖ z, two halves of this size each.
inline constexpr std::size_t kMlkem768SeedSize = 64;
inline constexpr std::size_t kMlkem768SeedHalfSize = 32;
// The encapsulation randomness m.
inline constexpr std::size_t kMlkem768MessageSize = 32;

// Deterministic key generation from the two seed halves (ML-KEM.KeyGen_internal).
void mlkem768_keygen_from_seed(std::span<const std::byte, kMlkem768SeedHalfSize> d,
                               std::span<const std::byte, kMlkem768SeedHalfSize> z,
                               std::span<std::byte, kMlkem768EncapsKeySize> ek,
                               std::span<std::byte, kMlkem768DecapsKeySize> dk);

// The encapsulation-key check: the right length, and every 12-bit coefficient below the modulus.
// Failure: Corrupted.
Status mlkem768_check_encapsulation_key(std::span<const std::byte> ek);

// The decapsulation-key check: the right length, and the hash of the embedded encapsulation key
// equal to the one stored beside it. Failure: Corrupted.
Status mlkem768_check_decapsulation_key(std::span<const std::byte> dk);

// Encapsulation with explicit randomness m (ML-KEM.Encaps_internal), after the
// encapsulation-key check. On failure the shared-secret output is zeroed.
Status mlkem768_encaps(std::span<const std::byte> ek,
                       std::span<const std::byte, kMlkem768MessageSize> m,
                       std::span<std::byte, kMlkem768CiphertextSize> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret);

// Encapsulation with m drawn from the system random generator, whose errors pass through.
Status mlkem768_encaps(std::span<const std::byte> ek,
                       std::span<std::byte, kMlkem768CiphertextSize> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret);

// Decapsulation after the decapsulation-key check and the ciphertext length check. A ciphertext
// of the right length that was not made for this key gives the pseudo-random rejection secret,
// never an error, so a forger learns nothing from the outcome. On failure the shared-secret
// output is zeroed.
Status mlkem768_decaps(std::span<const std::byte> dk, std::span<const std::byte> ciphertext,
                       std::span<std::byte, kMlkem768SharedSecretSize> shared_secret);

}  // namespace kovra
