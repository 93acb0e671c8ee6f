/*
 * Derives, checks and exchanges a vault's master key and edits its list of entries, all in memory.
 * A password becomes a key through vault_derive_key, both when a new key is made and when a typed
 * password is compared with the vault's. A new key is built completely in a separate
 * VaultMasterKey and enters the vault through vault_swap_master_key, so a failure on the way
 * leaves the vault as it was. Edits of the entries likewise check label and password before they
 * touch the list.
 */
#include "core/services/vault.hpp"

#include <algorithm>
#include <iterator>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/crypto.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The limits of the Argon2 reference implementation, with its words, checked before deriving.
constexpr std::uint32_t kArgon2MinMemoryKib = 8;
constexpr std::uint32_t kArgon2MemoryKibPerLane = 8;
constexpr std::uint32_t kArgon2LaneLimit = 1u << 24;

Status check_vault_kdf(const Argon2Params& kdf) {
  // Multiplied in 64 bits, because 2^29 lanes times 8 would wrap to 0 in 32 bits and pass the
  // check. Four lanes need 32 KiB; zero lanes need nothing here and are refused below.
  const std::uint64_t lanes_memory = std::uint64_t{kArgon2MemoryKibPerLane} * kdf.lanes;
  if (kdf.memory_kib < kArgon2MinMemoryKib || kdf.memory_kib < lanes_memory) {
    return fail(CoreError::invalid_input("memory cost is too small"));
  }
  if (kdf.passes == 0) return fail(CoreError::invalid_input("time cost is too small"));
  if (kdf.lanes == 0) return fail(CoreError::invalid_input("not enough threads"));
  if (kdf.lanes >= kArgon2LaneLimit) return fail(CoreError::invalid_input("too many threads"));
  return {};
}

bool same_label(const VaultEntry& entry, std::string_view label) { return entry.label == label; }

// Stable, so that entries whose keys are equal keep their order.
void sort_entries(std::vector<VaultEntry>& entries) {
  // The lower-case keys are worked out once per entry instead of at every comparison. The entries
  // are moved into the pairs and back, so sorting clones no password.
  std::vector<std::pair<std::string, VaultEntry>> keyed;
  keyed.reserve(entries.size());
  for (VaultEntry& entry : entries) keyed.emplace_back(unicode_lower(entry.label), std::move(entry));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, VaultEntry>::first);
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

VaultEntry entry_copy(const VaultEntry& entry) { return {entry.label, secret_clone(entry.password)}; }

// `what` is the subject of the Polish sentence, as in "Hasło zawiera bajty...", so it has to be
// singular to fit the verb.
CoreError not_utf8_error(std::string_view what) {
  return CoreError::invalid_input(std::string(what) +
                                  " zawiera bajty, które nie są tekstem UTF-8; sejf haseł nie zapisałby go "
                                  "bez zmian.");
}

}  // namespace

Result<SecretBuffer> vault_derive_key(const SecretBuffer& password, std::span<const std::byte, kVaultSaltSize> salt,
                                      const Argon2Params& kdf) {
  // Checked before the password, so bad parameters together with an empty password fail as
  // InvalidInput and not as WrongPassword.
  if (auto checked = check_vault_kdf(kdf); !checked) return fail(checked.error());
  if (password.empty()) return fail(CoreError::wrong_password());
  SecretBuffer key = secret_new_zeroed(kVaultKeySize);
  // Declared outside the block so that the result outlives the two accessors, whose scope ends
  // before the stack is scrubbed and the key is returned.
  Status derived;
  {
    const ExposedSecret plain(password);
    const UnprotectedSecret out(key);
    derived = argon2id(plain.bytes(), salt, kdf, out.bytes());
  }
  scrub_stack();
  if (!derived) return fail(derived.error());
  return key;
}

Result<VaultMasterKey> vault_new_master_key(const SecretBuffer& password) {
  if (password.empty()) return fail(CoreError::invalid_input("Hasło główne nie może być puste."));
  VaultMasterKey master{{}, {}, kVaultArgon2Params};
  if (auto drawn = fill_random(master.salt); !drawn) return fail(drawn.error());
  auto key = vault_derive_key(password, master.salt, master.kdf);
  if (!key) return fail(key.error());
  master.key = std::move(*key);
  return master;
}

// An exchange rather than an assignment, so that a second call puts the old values back;
// upgrade_master_key relies on this when its save fails. Key, salt and parameters must change
// together, since a key can only be derived again with the salt and parameters it was made with.
void vault_swap_master_key(Vault& vault, VaultMasterKey& master) {
  if (!vault.key) vault.key.emplace();
  std::swap(*vault.key, master.key);
  std::swap(vault.salt, master.salt);
  std::swap(vault.kdf, master.kdf);
}

Status vault_set_master_password(Vault& vault, const SecretBuffer& password) {
  if (vault.key) return fail(CoreError::invalid_input("Sejf ma już hasło główne - użyj zmiany hasła."));
  auto master = vault_new_master_key(password);
  if (!master) return fail(master.error());
  vault_swap_master_key(vault, *master);
  return {};
}

Status vault_verify_master_password(const Vault& vault, const SecretBuffer& password) {
  if (!vault.key) return fail(CoreError::password_required());
  // Uses the vault's own salt and parameters, not the current defaults, or the right password
  // would give a different key.
  auto derived = vault_derive_key(password, vault.salt, vault.kdf);
  if (!derived) return fail(derived.error());
  const ExposedSecret typed(*derived);
  const ExposedSecret stored(*vault.key);
  if (!constant_time_equal(typed.bytes(), stored.bytes())) return fail(CoreError::wrong_password());
  return {};
}

Status vault_change_master_password(Vault& vault, const SecretBuffer& old_password, const SecretBuffer& new_password) {
  if (auto verified = vault_verify_master_password(vault, old_password); !verified) return verified;
  auto master = vault_new_master_key(new_password);
  if (!master) return fail(master.error());
  vault_swap_master_key(vault, *master);
  return {};
}

Status vault_set_hint(Vault& vault, std::optional<std::string_view> hint) {
  if (hint && !is_valid_utf8(*hint)) return fail(not_utf8_error("Podpowiedź"));
  // A missing hint and a blank one both become an empty view, so the one test below removes the
  // hint for either.
  const std::string_view trimmed = hint ? trim_white_space(*hint) : std::string_view{};
  if (trimmed.empty()) {
    vault.hint.reset();
  } else {
    vault.hint = std::string(trimmed);
  }
  return {};
}

Status check_storable_label(std::string_view label) {
  if (!is_valid_utf8(label)) return fail(not_utf8_error("Nazwa wpisu"));
  return {};
}

Status check_storable_password(const SecretBuffer& password) {
  const ExposedSecret plain(password);
  if (!is_valid_utf8(bytes_text(plain.bytes()))) return fail(not_utf8_error("Hasło"));
  return {};
}

Status vault_put_entry(Vault& vault, std::string_view label, const SecretBuffer& password) {
  // Both checks come before the deletion, or a refused password would cost the entry it was meant
  // to replace.
  if (auto checked = check_storable_label(label); !checked) return checked;
  if (auto checked = check_storable_password(password); !checked) return checked;
  vault_delete_entry(vault, label);
  // Appended at the end, so the stable sort leaves it after entries with an equal key: with "Bank"
  // stored, a new "bank" has the same key "bank" and follows it.
  vault.entries.push_back({std::string(label), secret_clone(password)});
  sort_entries(vault.entries);
  return {};
}

void vault_delete_entry(Vault& vault, std::string_view label) {
  std::erase_if(vault.entries, [&](const VaultEntry& entry) { return same_label(entry, label); });
}

Status vault_replace_entries(Vault& vault, std::vector<VaultEntry> entries) {
  for (const VaultEntry& entry : entries) {
    if (auto checked = check_storable_label(entry.label); !checked) return checked;
    if (auto checked = check_storable_password(entry.password); !checked) return checked;
  }
  // The given order lasts only until the next vault_put_entry, which sorts the whole list.
  vault.entries = std::move(entries);
  return {};
}

bool vault_has_label(std::span<const VaultEntry> entries, std::string_view label) {
  return std::ranges::any_of(entries, [&](const VaultEntry& entry) { return same_label(entry, label); });
}

std::optional<SecretBuffer> vault_password_for_label(std::span<const VaultEntry> entries, std::string_view label) {
  const auto found = std::ranges::find_if(entries, [&](const VaultEntry& entry) { return same_label(entry, label); });
  if (found == entries.end()) return std::nullopt;
  return secret_clone(found->password);
}

std::vector<VaultEntry> vault_entries_copy(std::span<const VaultEntry> entries) {
  std::vector<VaultEntry> copies;
  copies.reserve(entries.size());
  std::ranges::transform(entries, std::back_inserter(copies), entry_copy);
  return copies;
}

}  // namespace kovra
