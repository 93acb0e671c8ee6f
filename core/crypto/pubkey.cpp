/*
 * Turns a PublicKey into bytes and back, and derives the fingerprint by which people compare keys.
 * The body encoder is the shared base: the file encoder puts magic and version in front of it, and
 * the fingerprint hashes it behind a label. The parser goes the other way, checking lengths first,
 * then the name and the key contents, and it fills the key arrays only once all of that has
 * passed. Nothing here keeps state between calls.
 */
#include "core/crypto/pubkey.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/labels.hpp"
#include "core/system/atomic_file.hpp"

namespace kovra {
namespace {

static_assert(labels::kFingerprint.size() == 20);
// The body is 2 + 32 + 1184 + 32 = 1250 bytes, and 8 magic bytes plus a u16 version make 1260. A
// key size changed elsewhere stops the build here instead of silently changing the file format.
static_assert(kPublicKeyBodyFixedSize == 1250 && kPublicKeyFileFixedSize == 1260);

constexpr std::size_t kFingerprintTextBytes = 16;

// Control characters, zero-width marks and bidirectional overrides and isolates.
bool is_forbidden_in_name(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

CoreError identity_name_error() {
  return CoreError::invalid_input("nazwa tożsamości: 1-200 bajtów, bez znaków sterujących");
}

}  // namespace

std::vector<std::byte> encode_public_key_body(const PublicKey& key) {
  // The name must have passed check_identity_name before: its length is narrowed to a u16 below,
  // and the assert disappears in builds with NDEBUG.
  assert(key.name.size() <= kIdentityNameMaxBytes);
  std::vector<std::byte> body;
  body.reserve(kPublicKeyBodyFixedSize + key.name.size());
  append_le(body, static_cast<std::uint16_t>(key.name.size()));
  append_bytes(body, key.name);
  append_bytes(body, key.x25519);
  append_bytes(body, key.mlkem);
  append_bytes(body, key.ed25519);
  return body;
}

std::vector<std::byte> encode_public_key_file(const PublicKey& key) {
  std::vector<std::byte> file;
  file.reserve(kPublicKeyFileFixedSize + key.name.size());
  append_bytes(file, kPublicKeyMagic);
  append_le(file, kPublicKeyFileVersion);
  append_bytes(file, encode_public_key_body(key));
  return file;
}

CoreError public_key_file_error() {
  return CoreError::corrupted("to nie jest klucz publiczny Kovra (.kvpub) albo jest uszkodzony");
}

CoreError name_key_file_error(std::string_view label, const std::filesystem::path& path, CoreError error) {
  const std::string named = std::string(label) + " " + name_text(path);
  switch (error.kind()) {
    case ErrorKind::Corrupted:
    case ErrorKind::Tampered: return CoreError::invalid_input(named + ": " + error.detail());
    case ErrorKind::UnsupportedVersion:
      return CoreError::unsupported(named + " ma wersję formatu " + std::to_string(error.version()) +
                                    ", nowszą niż obsługiwana - zaktualizuj Kovra");
    default: return error;
  }
}

Result<PublicKey> parse_public_key_file(std::span<const std::byte> bytes) {
  // Every fixed-size take below is within the lengths checked before it.
  if (bytes.size() < kPublicKeyFileHeaderSize + 2 ||
      bytes_text(bytes.first(kPublicKeyMagic.size())) != kPublicKeyMagic) {
    return fail(public_key_file_error());
  }
  ByteCursor in(bytes.subspan(kPublicKeyMagic.size()));
  const auto version = *in.take_le<std::uint16_t>();
  // Tested before the total size, so a file of another version is reported by its number even when
  // its layout has a different length.
  if (version != kPublicKeyFileVersion) return fail(CoreError::unsupported_version(version));
  const std::size_t name_size = *in.take_le<std::uint16_t>();
  // The match is exact: a 5-byte name needs 1265 bytes, so a truncated file and one with trailing
  // bytes are both refused.
  if (bytes.size() != kPublicKeyFileFixedSize + name_size) return fail(public_key_file_error());

  PublicKey key;
  key.name = std::string(bytes_text(*in.take(name_size)));
  // The name's own error speaks of user input, so it is replaced by the one for a damaged file.
  if (!check_identity_name(key.name)) return fail(public_key_file_error());
  const auto x25519 = *in.take_fixed<kX25519KeySize>();
  const auto mlkem = *in.take_fixed<kMlkem768EncapsKeySize>();
  const auto ed25519 = *in.take_fixed<kEd25519PublicKeySize>();
  if (auto checked = check_mlkem_public_key(mlkem); !checked) return fail(checked.error());
  if (!ed25519_public_key_valid(ed25519)) return fail(public_key_file_error());
  // With an all-zero X25519 key the shared secret is zero whatever the other side's private key,
  // so it would protect nothing.
  if (std::ranges::all_of(x25519, [](std::byte b) { return b == std::byte{0}; })) {
    return fail(public_key_file_error());
  }
  std::ranges::copy(x25519, key.x25519.begin());
  std::ranges::copy(mlkem, key.mlkem.begin());
  std::ranges::copy(ed25519, key.ed25519.begin());
  return key;
}

Status check_identity_name(std::string_view name) {
  // The limit counts bytes, not characters: 101 two-byte letters are 202 bytes and too long.
  // Trimming only serves the test for a blank name.
  if (name.size() > kIdentityNameMaxBytes || trim_white_space(name).empty()) return fail(identity_name_error());
  for (std::size_t at = 0; at < name.size();) {
    const auto c = decode_utf8_at(name, at);
    if (!c || is_forbidden_in_name(c->code_point)) return fail(identity_name_error());
    // Steps by whole code points, so 'ż' advances by 2 and its second byte is not examined on its
    // own.
    at += c->length;
  }
  return {};
}

Status check_mlkem_public_key(std::span<const std::byte> key) {
  if (key.size() != kMlkem768EncapsKeySize) {
    return fail(CoreError::corrupted("klucz ML-KEM ma zla dlugosc"));
  }
  if (!mlkem768_check_encapsulation_key(key)) return fail(CoreError::corrupted("niepoprawny klucz ML-KEM"));
  return {};
}

// The name is part of the hashed body, so renaming a key changes its fingerprint even though the
// keys stay the same. The length in front of the name keeps the border between name and keys
// unambiguous.
Fingerprint public_key_fingerprint(const PublicKey& key) {
  Hasher hash(HashFunction::sha256);
  hash.update(bytes_of(labels::kFingerprint)).update(encode_public_key_body(key));
  return hash.finish<kFingerprintSize>();
}

std::string fingerprint_text(const Fingerprint& fingerprint) {
  // 16 bytes give 32 hex digits, which the loop cuts into 8 groups with 7 spaces between them: 39
  // characters, the size reserved below.
  const std::string hex = hex_lower(bytes_text(std::span(fingerprint).first(kFingerprintTextBytes)));
  std::string text;
  text.reserve(kFingerprintTextSize);
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    if (i > 0) text.push_back(' ');
    text.append(hex, i, 4);
  }
  return text;
}

std::string fingerprint_text(const PublicKey& key) { return fingerprint_text(public_key_fingerprint(key)); }

std::string describe_signer(const PublicKey& key) {
  return key.name + " (" + fingerprint_text(key) + ")";
}

Status export_public_key(const PublicKey& key, const std::filesystem::path& path) {
  return write_file_atomic(path, encode_public_key_file(key));
}

}  // namespace kovra
