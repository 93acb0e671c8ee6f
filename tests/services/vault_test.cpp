// The vault in memory: entry order, replacing and removing, the refusals that keep a stored
// password exactly as given, the hint rule and the master-password checks.
#include "core/services/vault.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The text is taken as raw bytes with no check, so a test can also make a secret that is not
// UTF-8.
SecretBuffer secret(std::string_view text) { return secret_from_slice(testing::bytes_of(text)); }

// The string is copied out while `plain` still exposes the bytes. The explicit length keeps NUL
// bytes, which the derived keys compared further down may contain.
std::string text_of(const SecretBuffer& buffer) {
  const ExposedSecret plain(buffer);
  return std::string(reinterpret_cast<const char*>(plain.bytes().data()), plain.bytes().size());
}

std::vector<std::string> labels_of(const Vault& vault) {
  std::vector<std::string> labels;
  for (const VaultEntry& entry : vault.entries) labels.push_back(entry.label);
  return labels;
}

// Each password is "p-" and its label, so a test can tell which put stored it. A repeated label
// goes through the replacing path of vault_put_entry, and a refused put fails the test but still
// returns the vault.
Vault vault_with(const std::vector<std::string>& labels) {
  Vault vault;
  for (const std::string& label : labels) EXPECT_TRUE(vault_put_entry(vault, label, secret("p-" + label)));
  return vault;
}

// A vault whose key was derived with the cheapest parameters allowed, so checks run fast.
Vault keyed_vault(std::string_view password) {
  Vault vault;
  // The salt and the parameters must be set before the derivation and stay in the vault, because a
  // later check derives the key again from them. For kdf the order is memory, time, threads.
  vault.salt.fill(std::byte{7});
  vault.kdf = {8, 1, 1};
  vault.key = vault_derive_key(secret(password), vault.salt, vault.kdf).value();
  return vault;
}

TEST(VaultEntriesTest, PutKeepsTheLowerCaseOrderStably) {
  struct Case {
    std::vector<std::string> put;
    std::vector<std::string> order;
  };
  // In UTF-8 "ć" is C4 87 and "ł" is C5 82, so both follow every ASCII letter, and "ć" comes
  // before "ł". The last row shows that lower-casing reaches letters outside ASCII: as given, "Ć"
  // (C4 86) would come before "ć", but with equal keys up to "ćm" the final "b" and "c" decide.
  const Case cases[] = {
      {{"Zeta", "alfa", "Beta"}, {"alfa", "Beta", "Zeta"}},
      {{"Bank", "bank"}, {"Bank", "bank"}},
      {{"bank", "Bank"}, {"bank", "Bank"}},
      // Putting an existing label again moves it behind the entries of an equal key.
      {{"bank", "Bank", "bank"}, {"Bank", "bank"}},
      // Keys compare as UTF-8 bytes of the lower-case form: "ćma" sorts after "dom".
      {{"Ćma", "dom", "ŁÓDŹ", "ab", "a"}, {"a", "ab", "dom", "Ćma", "ŁÓDŹ"}},
      {{"Ćmc", "ćmb"}, {"ćmb", "Ćmc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels_of(vault_with(c.put)), c.order) << c.put.front();
}

TEST(VaultEntriesTest, PutReplacesThePasswordOfAnExistingLabel) {
  Vault vault = vault_with({"poczta", "bank"});
  ASSERT_TRUE(vault_put_entry(vault, "bank", secret("nowe")));
  EXPECT_EQ(labels_of(vault), (std::vector<std::string>{"bank", "poczta"}));
  // vault_with stored "p-bank", so "nowe" can only come from the second put. The list of two
  // labels above shows that no second "bank" was added.
  EXPECT_EQ(text_of(*vault_password_for_label(vault.entries, "bank")), "nowe");
}

TEST(VaultEntriesTest, DeleteRemovesEveryEntryOfTheLabelAndIgnoresAMissingOne) {
  Vault vault;
  std::vector<VaultEntry> entries;
  // Putting a label twice would leave one entry, so the duplicate is built by hand and brought in
  // with vault_replace_entries, which accepts it.
  for (const char* label : {"a", "b", "a"}) entries.push_back({label, secret(label)});
  ASSERT_TRUE(vault_replace_entries(vault, std::move(entries)));
  EXPECT_EQ(labels_of(vault), (std::vector<std::string>{"a", "b", "a"}));  // as given, unsorted
  vault_delete_entry(vault, "brak");
  EXPECT_EQ(vault.entries.size(), 3u);
  vault_delete_entry(vault, "a");
  EXPECT_EQ(labels_of(vault), (std::vector<std::string>{"b"}));
  // "B" and "b" share a sort key, yet deletion compares the label itself, so the entry stays.
  vault_delete_entry(vault, "B");  // labels are case-sensitive
  EXPECT_TRUE(vault_has_label(vault.entries, "b"));
}

// A password stored with U+FFFD in place of its bad bytes would no longer open what it protects.
TEST(VaultEntriesTest, TextThatIsNotUtf8IsRefusedAndChangesNothing) {
  // C3 opens a two-byte character and needs a byte from 80 to BF after it; "(" is 28, so the
  // sequence is broken.
  const std::string bad = "ha\xC3(slo";
  Vault vault = vault_with({"bank"});
  const auto password = vault_put_entry(vault, "poczta", secret(bad));
  const auto label = vault_put_entry(vault, bad, secret("dobre"));
  for (const Status& refused : {password, label}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  }
  // Six bytes, not letters: "ł" takes two. The start of the message tells a bad password from a
  // bad label.
  EXPECT_EQ(password.error().detail().substr(0, 6), "Hasło");
  std::vector<VaultEntry> replacement;
  replacement.push_back({"x", secret("dobre")});
  // The bad entry follows a good one, so a replacement that stored entries while still checking
  // them would leave "x" behind. The whole list has to pass before the vault changes.
  replacement.push_back({"y", secret(bad)});
  EXPECT_FALSE(vault_replace_entries(vault, std::move(replacement)));
  EXPECT_EQ(labels_of(vault), (std::vector<std::string>{"bank"}));
  // The escapes spell the same key sign as the label, a valid four-byte character, so the refusal
  // does not extend to text outside the three-byte range.
  EXPECT_TRUE(vault_put_entry(vault, "emoji 🔑", secret("zażółć \xF0\x9F\x94\x91")));
}

TEST(VaultEntriesTest, LookupsGiveIndependentCopies) {
  Vault vault = vault_with({"bank"});
  EXPECT_FALSE(vault_password_for_label(vault.entries, "Bank"));
  auto copies = vault_entries_copy(vault.entries);
  ASSERT_EQ(copies.size(), 1u);
  // Both parts of the copy are changed, the secret and the label, so sharing either with the vault
  // would show in the checks below.
  secret_drop(copies[0].password);
  copies[0].label = "inna";
  EXPECT_EQ(text_of(vault.entries[0].password), "p-bank");
  EXPECT_EQ(vault.entries[0].label, "bank");
}

TEST(VaultHintTest, TrimmedBlankRemovedAndNotUtf8Refused) {
  struct Case {
    std::optional<std::string_view> given;
    std::optional<std::string> stored;
  };
  // Trimming covers Unicode blanks such as U+00A0 and U+3000 as well as ASCII ones, and leaves the
  // space between two words alone. A hint with nothing left is stored as no hint, not as an empty
  // text.
  const Case cases[] = {
      {" abc ", "abc"}, {"  ", std::nullopt}, {std::nullopt, std::nullopt},
      {"\u00a0pies\u3000\n", "pies"}, {"dwa słowa", "dwa słowa"},
  };
  for (const Case& c : cases) {
    Vault vault;
    // An old hint is set first, so that an empty result means it was removed rather than never
    // there.
    vault.hint = "stara";
    ASSERT_TRUE(vault_set_hint(vault, c.given));
    EXPECT_EQ(vault.hint, c.stored) << c.given.value_or("(none)");
  }
  Vault vault;
  vault.hint = "stara";
  // FF occurs nowhere in UTF-8. The refusal must come before the old hint is touched.
  EXPECT_FALSE(vault_set_hint(vault, std::string_view("\xFF")));
  EXPECT_EQ(vault.hint, "stara");
}

TEST(VaultKeyTest, DerivationChecksItsParametersInOrder) {
  const VaultSalt salt{};
  struct Case {
    Argon2Params kdf;
    std::string_view text;
  };
  // Memory must be at least 8 for each thread, so 15 fails for two threads, which need 16. It must
  // also be at least 8 in itself: {4, 0, 0} has no threads and still fails on memory, ahead of its
  // other two faults. In the last row 8 * 2^24 = 2^27 fits in the memory given, so the check goes
  // on to the thread limit.
  const Case cases[] = {
      {{7, 1, 1}, "memory cost is too small"},
      {{15, 1, 2}, "memory cost is too small"},
      {{4, 0, 0}, "memory cost is too small"},
      {{8, 0, 0}, "time cost is too small"},
      {{8, 1, 0}, "not enough threads"},
      {{0xFFFF'FFFF, 1, 1u << 24}, "too many threads"},
  };
  for (const Case& c : cases) {
    const auto key = vault_derive_key(secret("x"), salt, c.kdf);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error(), CoreError::invalid_input(std::string(c.text)));
  }
  const auto one = vault_derive_key(secret("x"), salt, {8, 1, 1});
  const auto two = vault_derive_key(secret("x"), salt, {8, 1, 1});
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), kVaultKeySize);
  // Equal inputs must give equal keys, or a stored key could never be matched again.
  EXPECT_EQ(text_of(*one), text_of(*two));
  EXPECT_NE(text_of(*one), text_of(vault_derive_key(secret("y"), salt, {8, 1, 1}).value()));
}

TEST(VaultKeyTest, VerifyComparesWithTheStoredKey) {
  // A vault without a key has nothing to compare with, so it asks for a password instead of
  // calling this one wrong.
  EXPECT_EQ(vault_verify_master_password(Vault{}, secret("a")).error().kind(), ErrorKind::PasswordRequired);
  const Vault vault = keyed_vault("właściwe");
  EXPECT_TRUE(vault_verify_master_password(vault, secret("właściwe")));
  EXPECT_EQ(vault_verify_master_password(vault, secret("Właściwe")).error().kind(), ErrorKind::WrongPassword);
  // When checking, an empty password is just a wrong one; it is invalid input only when a new key
  // is made.
  EXPECT_EQ(vault_verify_master_password(vault, secret("")).error().kind(), ErrorKind::WrongPassword);
}

TEST(VaultKeyTest, NewMasterKeyRefusesAnEmptyPasswordAndUsesTheDefaults) {
  const auto empty = vault_new_master_key(secret(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::invalid_input("Hasło główne nie może być puste."));

  Vault vault;
  ASSERT_TRUE(vault_set_master_password(vault, secret("pierwsze")));
  EXPECT_EQ(vault.kdf, kVaultArgon2Params);
  EXPECT_NE(vault.salt, VaultSalt{});
  EXPECT_TRUE(vault_verify_master_password(vault, secret("pierwsze")));
  // Kept from before the second call. Had the refused call drawn a new salt, the stored key would
  // no longer match its own password.
  const VaultSalt salt = vault.salt;
  const auto again = vault_set_master_password(vault, secret("drugie"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CoreError::invalid_input("Sejf ma już hasło główne - użyj zmiany hasła."));
  EXPECT_EQ(vault.salt, salt);
}

TEST(VaultKeyTest, ChangeNeedsTheOldPasswordAndReplacesKeySaltAndParameters) {
  Vault vault = keyed_vault("stare");
  const std::string old_key = text_of(*vault.key);
  const VaultSalt old_salt = vault.salt;
  const auto wrong_old = vault_change_master_password(vault, secret("zle"), secret("nowe"));
  // The old password is right here, so the call gets past that check and fails on the empty new
  // one alone.
  const auto empty_new = vault_change_master_password(vault, secret("stare"), secret(""));
  EXPECT_EQ(wrong_old.error().kind(), ErrorKind::WrongPassword);
  EXPECT_EQ(empty_new.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(text_of(*vault.key), old_key);

  ASSERT_TRUE(vault_change_master_password(vault, secret("stare"), secret("nowe")));
  // keyed_vault used {8, 1, 1}, so a change also moves an old vault to the current parameters.
  EXPECT_EQ(vault.kdf, kVaultArgon2Params);
  EXPECT_NE(vault.salt, old_salt);
  EXPECT_TRUE(vault_verify_master_password(vault, secret("nowe")));
  EXPECT_EQ(vault_verify_master_password(vault, secret("stare")).error().kind(), ErrorKind::WrongPassword);
}

}  // namespace
}  // namespace kovra
