// The signed update manifest: what a release offers, trusted only after its detached Ed25519
// signature verifies with the release key built into the program, and only when it names this
// product. Everything downloaded later is bound to it through each package's size and SHA-256.
//
//   auto key = release_verifying_key();
//   auto manifest = verify_update_manifest(*key, manifest_bytes, signature_file_bytes);
//   if (manifest && version_is_newer(manifest->version, kProgramVersion)) ...
//
// The publisher's side (keygen, sign) lives here too, so both halves use one key text format:
// 64 lower-case hexadecimal characters for a key, 128 for a signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

// The product name a manifest must carry, exactly.
inline constexpr std::string_view kUpdateProductName = "Kovra";
// The largest package a client downloads (512 MiB).
inline constexpr std::uint64_t kMaxUpdatePackageBytes = 536'870'912;

// One downloadable file of a release.
struct Package {
  std::string url;
  std::string sha256;  // hexadecimal, either case
  std::uint64_t size = 0;
  bool operator==(const Package&) const = default;
};

struct UpdateManifest {
  std::string product;
  std::string version;
  std::string published;
  std::string notes;
  Package install;
  Package portable;
  bool requires_installer = false;
  bool operator==(const UpdateManifest&) const = default;
};

// White space at both ends is dropped; then pairs of hexadecimal digits (either case) make the
// bytes. None for an odd count or any other character; an empty text gives no bytes.
std::optional<std::vector<std::byte>> hex_to_bytes(std::string_view text);

// The key in core/services/update_key.pub; none when that file holds no valid key (a build
// without a release key cannot update).
std::optional<Ed25519PublicKey> release_verifying_key();

// Verifies the signature over the exact bytes before anything reads them as JSON. Failures:
// Tampered "zly format podpisu aktualizacji" (not 64 bytes of hex), Tampered "podpis
// aktualizacji jest nieprawidlowy - aktualizacja odrzucona", Corrupted "opis aktualizacji: " and
// the JSON reader's text, Tampered "opis aktualizacji dotyczy innego programu".
Result<UpdateManifest> verify_update_manifest(const Ed25519PublicKey& key, std::string_view manifest,
                                              std::string_view signature_file);

// The manifest's JSON alone, without a signature: the publisher's check before signing, and the
// fuzz target's entry. Failure: the JSON reader's text with line and column.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json);

// Whether version a is newer than b: after leading "v"s, pieces split at "." and "-" compare
// as numbers (a piece that is not one counts as 0); a longer list with an equal start is newer.
bool version_is_newer(std::string_view a, std::string_view b);

// ---- The publisher's side ----

struct UpdateKeyTexts {
  SecretBuffer secret;  // the Ed25519 seed as 64 hexadecimal characters
  std::string public_key;
};

// A new key pair from the system generator. Failure: InvalidInput "Systemowy generator losowy
// zwrocil blad 0x{status}."
Result<UpdateKeyTexts> generate_update_keys();
// The public key of a private key text (64 hex characters after trimming white space);
// InvalidInput "zly klucz prywatny" for anything else.
Result<std::string> update_public_key_hex(std::string_view private_key_text);
// The 128-character signature of the bytes; InvalidInput "zly klucz prywatny" as above.
Result<std::string> sign_update_manifest(std::string_view manifest, std::string_view private_key_text);

namespace update_testing {
// Replaces the built-in release key text (none restores it). Tests only: a release build has no
// way to reach it.
void set_release_key_text(std::optional<std::string> text);
}  // namespace update_testing

}  // namespace kovra
