// The vault file, "hasla.dat" in the data folder: the magic "KVRVAULT" followed by one compact
// JSON object,
//
//   {"v":2,"kdf":{"m":131072,"t":3,"p":4},"master_salt":"<32 hex>","blob":"<hex>"[,"hint":"..."]}
//
// where `blob` is the user-bound protection (vault_dpapi.hpp) of a 12-byte nonce followed by the
// AES-256-GCM sealing of the entries JSON, [{"label":"...","password":"..."},...], under a 32-byte
// Argon2id key of the master password. The associated data binds the salt and, in form 3, the
// readable hint: a change to either reads as a wrong master password.
//
// Older forms are read and rewritten in the current one: a protected file without `v`, or with
// weaker Argon2id parameters, the first time it is opened; a file without a master password (its
// blob protects the entries JSON itself) only by upgrade_old_vault, which sets one.
//
// Which call the vault screen makes follows from read_vault_header(vault_file_path()):
//   none                     -> create_vault(path, master)
//   without_master_password  -> upgrade_old_vault(path, new master)
//   with_master_password     -> open_vault(path, master)
// and save_vault(vault) after every change. Every write replaces the file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/vault.hpp"

namespace kovra {

inline constexpr std::string_view kVaultFileName = "hasla.dat";
inline constexpr std::string_view kVaultMagic = "KVRVAULT";
// Far above any vault a person keeps; the writer refuses what the reader would.
inline constexpr std::size_t kVaultFileMaxSize = 64 * 1024 * 1024;
inline constexpr std::uint32_t kVaultFormWithoutHint = 2;
inline constexpr std::uint32_t kVaultFormWithHint = 3;
// Associated-data labels of forms 2 and 3; fixed for good, 14 ASCII bytes each.
inline constexpr std::string_view kVaultForm2Label = "KovraVaultAD-2";
inline constexpr std::string_view kVaultForm3Label = "KovraVaultAD-3";
// The stored Argon2id parameters a file may carry (both ends included).
inline constexpr Argon2Params kVaultKdfMin{8'192, 1, 1};
inline constexpr Argon2Params kVaultKdfMax{262'144, 6, 8};

// The file's JSON object as it stands; absent and null read alike.
struct VaultFileFormat {
  std::optional<std::uint32_t> v;
  std::optional<Argon2Params> kdf;
  std::optional<std::string> master_salt;
  std::string blob;
  std::optional<std::string> hint;
};

enum class VaultState : std::uint8_t { none, without_master_password, with_master_password };

// "hasla.dat" in data_dir().
std::filesystem::path vault_file_path();

// The outer form only; nothing is unlocked. Failures: Corrupted "to nie jest sejf haseł Kovra"
// (under 8 bytes, another magic), Corrupted with the JSON reader's text (line and column).
Result<VaultFileFormat> parse_vault_bytes(std::span<const std::byte> bytes);
// The same for a file, refused with Limit above kVaultFileMaxSize; else Io.
Result<VaultFileFormat> parse_vault_file(const std::filesystem::path& path);
// "KVRVAULT" and the compact JSON, keys in the order above, `hint` only when present.
std::string encode_vault_file(const VaultFileFormat& file);

// Whether a vault lies at the path and which kind; nothing or a folder is none (links are
// followed). A file that does not parse gives its error.
Result<VaultState> read_vault_header(const std::filesystem::path& path);

// Case-insensitive pairs of hexadecimal digits. Failure: Corrupted "uszkodzony plik sejfu
// haseł" for an odd length or a non-digit, before any byte is produced.
Result<std::vector<std::byte>> vault_hex_decode(std::string_view text);
// The entries JSON; every password goes straight into protected memory, and every plain copy
// made while reading is wiped. Failure: Corrupted with the JSON reader's text.
Result<std::vector<VaultEntry>> parse_vault_entries(std::span<const std::byte> plaintext);
// What the AES-256-GCM layer binds for a form: nothing without `v`, the form's label and the
// salt, then in form 3 the hint's bytes.
std::vector<std::byte> vault_associated_data(std::optional<std::uint32_t> form, std::span<const std::byte> salt,
                                             const std::optional<std::string>& hint);

// Opens a vault that has a master password. Failures, in this order: parse_vault_file's;
// PasswordRequired (no master password: see upgrade_old_vault); Corrupted "uszkodzony plik sejfu
// haseł", "sól sejfu", "nieprawidłowe parametry sejfu haseł", "nieobsługiwana wersja sejfu
// haseł", "sejf w formacie 3 bez podpowiedzi"; the user-bound layer's error; Corrupted
// "uszkodzony sejf"; the derivation's; WrongPassword (also for a changed salt, hint or
// ciphertext); the entries' Corrupted. A file in an older form or with weaker parameters is
// saved at once under a new salt and kVaultArgon2Params; if that save fails the vault stays
// open as it was read and the next opening tries again.
Result<Vault> open_vault(const std::filesystem::path& path, const SecretBuffer& password);

// Reads a vault of the old form without a master password, gives it one and saves it. Until the
// save commits, the old file stays as it was. Failures: parse_vault_file's, PasswordRequired
// (the vault has a master password), the layers' and entries' errors as open_vault, the new
// master key's, save_vault's.
Result<Vault> upgrade_old_vault(const std::filesystem::path& path, const SecretBuffer& new_password);

// A new empty vault at the path under a new master key, saved at once over anything there.
// Failures: vault_new_master_key's, save_vault's; then nothing is written.
Result<Vault> create_vault(const std::filesystem::path& path, const SecretBuffer& password);

// Writes the vault in form 2, or 3 when it has a hint, under a new nonce, replacing the file
// atomically. Failures: InvalidInput "Sejf haseł wymaga hasła głównego." (no key), the
// storable-text refusals of vault_put_entry, the random generator's, InvalidInput "Sejf haseł
// byłby za duży.", the user-bound layer's, write_file_atomic's. The file is untouched on failure.
Status save_vault(const Vault& vault);

// Removes the file; nothing there counts as done. Failure: Io.
Status delete_vault_file(const std::filesystem::path& path);

}  // namespace kovra
