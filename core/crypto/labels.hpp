// Domain-separation labels mixed into key derivation, MACs, hashes and associated data.
// Archives, identities and public keys written by one program must open in the others, so
// these bytes are fixed forever: never change a value once released. Each label has the length
// its use requires and differs from every other label (tests/kvip_labels_test.cpp pins both).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kovra::labels {

using namespace std::string_view_literals;

// Password archives: HMAC-SHA-512 binding of the second factors to the Argon2id output.
inline constexpr std::string_view kFactor = "kovra/factors/v1"sv;                  // 16
// Keyless archives: SHA-512(label || salt) is the master.
inline constexpr std::string_view kKeyless = "kovra/keyless/v1"sv;                 // 16

// HKDF-SHA-512 info labels of the five archive keys.
inline constexpr std::string_view kHeaderMacKey = "kovra/key/headermac"sv;         // 19
inline constexpr std::string_view kAesKey = "kovra/key/aes256-gcm"sv;              // 20
inline constexpr std::string_view kChaChaKey = "kovra/key/chacha20poly1305"sv;     // 26
inline constexpr std::string_view kTwofishKey = "kovra/key/twofish256-gcm"sv;      // 24
inline constexpr std::string_view kSerpentKey = "kovra/key/serpent256-gcm"sv;      // 24

// Public-key fingerprint: SHA-256(label || key body). Ends in one zero byte.
inline constexpr std::string_view kFingerprint = "kovra/fingerprint/1\0"sv;        // 20

// Identity files.
inline constexpr std::string_view kIdentityV1Salt = "kovra/identity/v1"sv;         // 17
inline constexpr std::string_view kIdentityV2Salt = "kovra/identity/v2"sv;         // 17
inline constexpr std::string_view kIdentityCipher = "kovra/identity/cipher-key1"sv; // 26
inline constexpr std::string_view kSlotKey = "kovra/identity/slot/key1"sv;         // 24
inline constexpr std::string_view kSlotData = "kovra/identity/slot/v2"sv;          // 22

// Recipient key wrapping.
inline constexpr std::string_view kRecipient = "kovra/recipient/v1"sv;             // 18
inline constexpr std::string_view kMaster = "kovra/master/v1"sv;                   // 15

// Sender signature over header and manifest. Ends in one zero byte.
inline constexpr std::string_view kSignature = "kovra/signature/v1\0"sv;           // 19

inline constexpr std::array kAll = {
    kFactor,         kKeyless,        kHeaderMacKey,   kAesKey,   kChaChaKey,
    kTwofishKey,     kSerpentKey,     kFingerprint,    kIdentityV1Salt, kIdentityV2Salt,
    kIdentityCipher, kSlotKey,        kSlotData,       kRecipient, kMaster,
    kSignature,
};

}  // namespace kovra::labels
