// The password vault in memory: the Vault record an opened vault becomes, its master key, and the
// operations on its entries. Nothing here touches the file; the caller saves with save_vault
// (core/services/vault_file.hpp) after every change that must persist.
//
//   auto vault = open_vault(vault_file_path(), master);             // vault_file.hpp
//   if (auto put = vault_put_entry(*vault, "bank", password); put) save_vault(*vault);
//   auto found = vault_password_for_label(vault->entries, "bank");  // a clone, or none
//
// Every password and key lives in a SecretBuffer; dropping the Vault wipes them all.
#pragma once

#include <array>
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

namespace kovra {

inline constexpr std::size_t kVaultSaltSize = 16;
inline constexpr std::size_t kVaultKeySize = 32;
// Every new master key is made with these; weaker stored parameters are upgraded on opening.
inline constexpr Argon2Params kVaultArgon2Params{131'072, 3, 4};

using VaultSalt = std::array<std::byte, kVaultSaltSize>;

struct VaultEntry {
  std::string label;      // compared byte for byte, case-sensitive
  SecretBuffer password;  // valid UTF-8
};

struct Vault {
  std::filesystem::path path;
  // Sorted by vault_put_entry; the order is kept as it is stored.
  std::vector<VaultEntry> entries;
  // The hint is stored in the clear in the vault file: anyone who has the file can read it, so it
  // must never give the master password away. It is authenticated: a changed hint fails opening.
  std::optional<std::string> hint;
  VaultSalt salt{};
  // Absent only for an old vault read without a master password, which cannot be saved.
  std::optional<SecretBuffer> key;
  Argon2Params kdf = kVaultArgon2Params;  // meaningful only while a key is present
};

// Argon2id (version 0x13) of the master password into a new 32-byte key. Failures: InvalidInput
// "memory cost is too small", "time cost is too small", "not enough threads", "too many threads"
// (checked in that order), else the Argon2id implementation's own text. No master password is
// empty (vault_new_master_key refuses one), so an empty password fails as WrongPassword.
Result<SecretBuffer> vault_derive_key(const SecretBuffer& password, std::span<const std::byte, kVaultSaltSize> salt,
                                      const Argon2Params& kdf);

struct VaultMasterKey {
  SecretBuffer key;
  VaultSalt salt{};
  Argon2Params kdf;
};

// A key under a fresh salt and kVaultArgon2Params. Failures: InvalidInput "Hasło główne nie może
// być puste." (before any salt is drawn), the system random generator's error, the derivation's.
Result<VaultMasterKey> vault_new_master_key(const SecretBuffer& password);

// Exchanges the vault's key, salt and parameters with those of `master` (a vault without a key
// gets one and `master` is left with an empty key).
void vault_swap_master_key(Vault& vault, VaultMasterKey& master);

// For an old vault without a master password. Failures: InvalidInput "Sejf ma już hasło główne -
// użyj zmiany hasła.", vault_new_master_key's. Does not save.
Status vault_set_master_password(Vault& vault, const SecretBuffer& password);
// Compares the derived key with the vault's in constant time. Failures: PasswordRequired (no
// key), WrongPassword, the derivation's.
Status vault_verify_master_password(const Vault& vault, const SecretBuffer& password);
// Checks the old password, then replaces key, salt and parameters; on any failure the vault is
// unchanged. Does not save.
Status vault_change_master_password(Vault& vault, const SecretBuffer& old_password, const SecretBuffer& new_password);

// Sets the hint, which the file keeps readable by anyone (see Vault::hint), trimmed of Unicode
// white space; none or a blank text removes it. Failure: InvalidInput for text that is not valid
// UTF-8 (the vault is unchanged). Does not save.
Status vault_set_hint(Vault& vault, std::optional<std::string_view> hint);

// Replaces every entry of that label by one with a clone of the password, then sorts the entries
// by their labels' Unicode lower-case form (stable, so equal keys keep their order and the new
// entry goes after them). A label or password that is not valid UTF-8 could not be stored as
// given: InvalidInput, and the vault is unchanged. Does not save.
Status vault_put_entry(Vault& vault, std::string_view label, const SecretBuffer& password);
// Removes every entry of that label; no such entry is no error. Does not save.
void vault_delete_entry(Vault& vault, std::string_view label);
// Takes the list as the new entries, in its order, without sorting or removing duplicates.
// Failure as vault_put_entry, checked for all entries before any is taken. Does not save.
Status vault_replace_entries(Vault& vault, std::vector<VaultEntry> entries);

bool vault_has_label(std::span<const VaultEntry> entries, std::string_view label);
// A clone of the password of the first entry with that label.
std::optional<SecretBuffer> vault_password_for_label(std::span<const VaultEntry> entries, std::string_view label);
// Copies of the labels and clones of the passwords, for display and editing.
std::vector<VaultEntry> vault_entries_copy(std::span<const VaultEntry> entries);

// The refusals of vault_put_entry, which the writer repeats before it stores anything.
Status check_storable_label(std::string_view label);
Status check_storable_password(const SecretBuffer& password);

}  // namespace kovra
