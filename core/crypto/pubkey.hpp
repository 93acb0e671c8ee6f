// Public keys: how a person who receives or signs archives is known to others. A PublicKey is a
// display name with an X25519 and an ML-KEM-768 key for receiving and an Ed25519 key for
// signing. It travels as a `.kvpub` file, sits inside every identity file, and is compared by
// its fingerprint. The name is chosen by the key's owner, so it is never shown without the
// fingerprint (describe_signer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/mlkem.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {

// "KVPUB" followed by 1A 0D 0A.
inline constexpr std::string_view kPublicKeyMagic{"KVPUB\x1a\r\n", 8};
inline constexpr std::uint16_t kPublicKeyFileVersion = 1;
inline constexpr std::size_t kIdentityNameMaxBytes = 200;
// Body: u16 name length, name, X25519 key, ML-KEM-768 key, Ed25519 key.
inline constexpr std::size_t kPublicKeyBodyKeysSize =
    kX25519KeySize + kMlkem768EncapsKeySize + kEd25519PublicKeySize;
inline constexpr std::size_t kPublicKeyBodyFixedSize = 2 + kPublicKeyBodyKeysSize;  // 1,250
// File: magic, u16 version, body.
inline constexpr std::size_t kPublicKeyFileHeaderSize = kPublicKeyMagic.size() + 2;
inline constexpr std::size_t kPublicKeyFileFixedSize =
    kPublicKeyFileHeaderSize + kPublicKeyBodyFixedSize;  // 1,260
inline constexpr std::size_t kFingerprintSize = 32;
// Eight groups of four hex digits, joined by single spaces.
inline constexpr std::size_t kFingerprintTextSize = 39;

using Fingerprint = std::array<std::byte, kFingerprintSize>;
using MlkemPublicKey = std::array<std::byte, kMlkem768EncapsKeySize>;

struct PublicKey {
  std::string name;  // 1 to 200 bytes of UTF-8, stored as given (not trimmed)
  X25519Key x25519{};
  MlkemPublicKey mlkem{};
  Ed25519PublicKey ed25519{};

  bool operator==(const PublicKey&) const = default;
};

std::vector<std::byte> encode_public_key_body(const PublicKey& key);
// The complete `.kvpub` image: magic, version 1, body.
std::vector<std::byte> encode_public_key_file(const PublicKey& key);

// Reads a `.kvpub` image that must end exactly after its body. Failures: UnsupportedVersion
// (the number read), the ML-KEM key check's own Corrupted texts, else Corrupted
// "to nie jest klucz publiczny Kovra (.kvpub) albo jest uszkodzony".
Result<PublicKey> parse_public_key_file(std::span<const std::byte> bytes);
CoreError public_key_file_error();

// An error read from a key or identity file, told about that file: the texts of Corrupted,
// Tampered and UnsupportedVersion speak of an archive. Those become InvalidInput
// "{label} {path}: {detail}" and Unsupported "{label} {path} ma wersję formatu {n}, nowszą niż
// obsługiwana - zaktualizuj Kovra"; other kinds pass unchanged. The label starts the sentence:
//   name_key_file_error("Plik tożsamości", path, error)
CoreError name_key_file_error(std::string_view label, const std::filesystem::path& path, CoreError error);

// 1 to 200 bytes, something other than white space, and no control characters, zero-width or
// bidirectional marks (which would let a name pose as another). Failure: InvalidInput
// "nazwa tożsamości: 1-200 bajtów, bez znaków sterujących". The text must be valid UTF-8.
Status check_identity_name(std::string_view name);

// The encapsulation-key check run on every key read from a file and before every wrap.
// Failures: Corrupted "klucz ML-KEM ma zla dlugosc" or "niepoprawny klucz ML-KEM".
Status check_mlkem_public_key(std::span<const std::byte> key);

// SHA-256 over the fingerprint label and the key body.
Fingerprint public_key_fingerprint(const PublicKey& key);
// The first 16 bytes of the fingerprint as "xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxxx".
std::string fingerprint_text(const Fingerprint& fingerprint);
std::string fingerprint_text(const PublicKey& key);

// Writes the key's `.kvpub` image with write_file_atomic; an existing file is replaced.
Status export_public_key(const PublicKey& key, const std::filesystem::path& path);

// How a key's owner is shown to the user: the chosen name followed by the fingerprint text in
// parentheses. The name alone proves nothing; only the fingerprint identifies the key.
std::string describe_signer(const PublicKey& key);

}  // namespace kovra
