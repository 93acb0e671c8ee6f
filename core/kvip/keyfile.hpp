// Second factors of a password archive. A key file is any file of 1 byte to 64 MiB that the user
// keeps apart from the archive; its SHA-512 is the factor, with nothing else (no name, salt or
// length) mixed in, so any copy with the same bytes works. A FIDO2 key gives its hmac-secret
// output for a credential registered at packing time. The header records which factors an
// archive needs (and, for FIDO2, which credential and salt) in its factor descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/fido2.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/secret.hpp"
#include "core/kvip/header.hpp"

namespace kovra {

inline constexpr std::uint64_t kKeyFileMaxSize = 67'108'864;  // 64 MiB
// What a key file made by this program holds: that many secret random bytes, nothing else.
inline constexpr std::size_t kKeyFileBytes = 64;

// Writes a new key file, readable only by its owner. Whatever is at the path already is never
// overwritten, also when it appears between the check and the write: InvalidInput "Plik <path>
// juz istnieje.". Else the secret generator's error, or Io (a partly written file is removed).
Status create_key_file(const std::filesystem::path& path);

// The 64-byte SHA-512 of the file's content. Failures: FactorRequired "nie mozna odczytac
// pliku-klucza <path>: <system error>" (no metadata), InvalidInput "Plik-klucz musi miec od 1 B
// do 64 MiB." (size), Io (open or read), InvalidInput "Plik-klucz musi mieć od 1 B do 64 MiB."
// (the file grew past the limit while it was read).
Result<SecretBuffer> read_key_file_digest(const std::filesystem::path& path);

// The user entity of the credential registered for one archive.
inline constexpr std::string_view kArchiveFido2UserName = "archiwum-kovra";
inline constexpr std::string_view kArchiveFido2DisplayName = "Archiwum Kovra";

// What the pack options ask for besides the password.
struct FactorChoices {
  std::optional<std::filesystem::path> key_file{};
  bool fido2 = false;
  ParentWindow parent = nullptr;  // for the FIDO2 prompts
};

struct PackFactors {
  // Key file first, then FIDO2; each at most once.
  std::vector<FactorDescriptor> descriptors;
  // Empty, 65, 33 or 98 bytes: what password_archive_keys binds to the Argon2id output.
  SecretBuffer factor_bytes;
};

// Reads the key file and, for FIDO2, registers a new credential and asks it at once for the
// secret of a fresh salt: the user touches the key twice. Errors of the key file, the random
// generator and the FIDO2 calls end it, leaving no key material behind.
Result<PackFactors> prepare_pack_factors(const FactorChoices& choices);

}  // namespace kovra
