// The vault file: what is written byte for byte, the forms it has had and how each opens, the
// refusals of a damaged, cut, edited or foreign file, and the writer's guarantees.
#include "core/services/vault_file.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/config/settings.hpp"
#include "core/crypto/identity.hpp"
#include "core/services/vault_dpapi.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using Json = std::string;

SecretBuffer secret(std::string_view text) { return secret_from_slice(bytes_of(text)); }

std::string text_of(const SecretBuffer& buffer) {
  const ExposedSecret plain(buffer);
  return std::string(bytes_text(plain.bytes()));
}

// The cheapest parameters a file may carry: a failed opening costs milliseconds. Opening such a
// file successfully rewrites it with the default parameters.
constexpr Argon2Params kQuickKdf = kVaultKdfMin;

VaultSalt random_salt() {
  VaultSalt salt{};
  EXPECT_TRUE(fill_random(salt));
  return salt;
}

std::vector<std::byte> protect(std::span<const std::byte> inner, const std::filesystem::path& folder) {
  return vault_dpapi_protect(inner, folder).value();
}

// Replaces the one occurrence of `from`.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class VaultFileTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return tree_.at("dane/hasla.dat"); }
  std::string file_text() const { return testing::contents(path()); }
  void write_text(std::string_view text) const { tree_.file("dane/hasla.dat", text); }

  // A vault saved under the given parameters, with entries put in this order.
  Vault saved_vault(std::string_view password, const std::vector<std::pair<std::string, std::string>>& entries,
                    std::optional<std::string_view> hint = std::nullopt, Argon2Params kdf = kQuickKdf) const {
    Vault vault;
    vault.path = path();
    vault.salt = random_salt();
    vault.kdf = kdf;
    vault.key = vault_derive_key(secret(password), vault.salt, kdf).value();
    for (const auto& [label, value] : entries) EXPECT_TRUE(vault_put_entry(vault, label, secret(value)));
    EXPECT_TRUE(vault_set_hint(vault, hint));
    EXPECT_TRUE(save_vault(vault));
    return vault;
  }

  // A protected file of any form, built layer by layer as its writer built it.
  void write_protected(std::string_view password, std::string_view entries_json, std::optional<std::uint32_t> form,
                       std::optional<Argon2Params> kdf, std::optional<std::string> hint = std::nullopt) const {
    const VaultSalt salt = random_salt();
    const auto key = vault_derive_key(secret(password), salt, kdf.value_or(kVaultArgon2Params)).value();
    std::vector<std::byte> inner(kAeadNonceSize);
    ASSERT_TRUE(fill_random(inner));
    const auto associated = vault_associated_data(form, salt, hint);
    append_bytes(inner, aes_gcm_seal(key, std::span(inner).first<kAeadNonceSize>(), bytes_of(entries_json),
                                     associated));
    const auto blob = protect(inner, path().parent_path());
    write_text(encode_vault_file({form, kdf, hex_lower(bytes_text(salt)), hex_lower(bytes_text(blob)), hint}));
  }

  // The old form without a master password: the user-bound layer protects the entries JSON.
  void write_without_master(std::string_view entries_json, std::string_view extra_members = "") const {
    std::filesystem::create_directories(path().parent_path());
    const auto blob = protect(bytes_of(entries_json), path().parent_path());
    write_text(std::string(kVaultMagic) + "{" + std::string(extra_members) + "\"blob\":\"" +
               hex_lower(bytes_text(blob)) + "\"}");
  }

  // The entries JSON of the file, opened layer by layer with the key the password gives.
  std::string plaintext_of(std::string_view password) const {
    const auto file = parse_vault_file(path()).value();
    const auto salt = vault_hex_decode(*file.master_salt).value();
    return plaintext_with(
        vault_derive_key(secret(password), std::span(salt).first<kVaultSaltSize>(), file.kdf.value()).value());
  }

  // The same with the key as it is.
  std::string plaintext_with(const SecretBuffer& key) const {
    const auto file = parse_vault_file(path()).value();
    const auto salt = vault_hex_decode(*file.master_salt).value();
    const auto inner = vault_dpapi_unprotect(vault_hex_decode(file.blob).value(), path().parent_path()).value();
    const ExposedSecret sealed(inner);
    const auto plain = aes_gcm_open(key, sealed.bytes().first<kAeadNonceSize>(),
                                    sealed.bytes().subspan(kAeadNonceSize),
                                    vault_associated_data(file.v, salt, file.hint));
    return plain ? text_of(*plain) : "<wrong tag>";
  }

  static std::vector<std::pair<std::string, std::string>> entries_of(const Vault& vault) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const VaultEntry& entry : vault.entries) out.emplace_back(entry.label, text_of(entry.password));
    return out;
  }

  testing::TempTree tree_{"vault"};
};

void expect_error(const Result<Vault>& opened, ErrorKind kind, std::string_view detail, std::string_view what) {
  ASSERT_FALSE(opened) << what;
  EXPECT_EQ(opened.error().kind(), kind) << what << ": " << opened.error().message();
  if (!detail.empty()) {
    EXPECT_EQ(opened.error().detail(), detail) << what;
  }
}

bool is_dpapi_error(const CoreError& error) {
  return error.kind() == ErrorKind::InvalidInput && error.detail().starts_with("DPAPI: ") &&
         error.detail().ends_with(" - sejf haseł pochodzi z innego konta Windows?");
}

TEST_F(VaultFileTest, CreateWritesFormTwoWithTheDefaultsAndOpensAgain) {
  const auto created = create_vault(path(), secret("mistrz"));
  ASSERT_TRUE(created) << created.error().message();
  const std::string text = file_text();
  const std::string head = "KVRVAULT{\"v\":2,\"kdf\":{\"m\":131072,\"t\":3,\"p\":4},\"master_salt\":\"";
  ASSERT_TRUE(text.starts_with(head)) << text;
  EXPECT_EQ(text.substr(head.size(), 32), hex_lower(bytes_text(created->salt)));
  EXPECT_EQ(text.substr(head.size() + 32, 10), "\",\"blob\":\"");
  EXPECT_TRUE(text.ends_with("\"}"));
  EXPECT_EQ(text.find("hint"), std::string::npos);
  EXPECT_EQ(plaintext_of("mistrz"), "[]");

  const auto opened = open_vault(path(), secret("mistrz"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(opened->entries.empty());
  EXPECT_FALSE(opened->hint);
  EXPECT_EQ(file_text(), text);  // nothing to upgrade
  EXPECT_EQ(open_vault(path(), secret("Mistrz")).error().kind(), ErrorKind::WrongPassword);
}

// One session of the vault screen: every change saved, and the file opened again after it.
TEST_F(VaultFileTest, EveryChangeSurvivesSavingAndOpening) {
  auto vault = create_vault(path(), secret("stare"));
  ASSERT_TRUE(vault) << vault.error().message();
  ASSERT_TRUE(vault_put_entry(*vault, "bank", secret("1")));
  ASSERT_TRUE(vault_put_entry(*vault, "poczta", secret("2")));
  ASSERT_TRUE(save_vault(*vault));
  auto reopened = open_vault(path(), secret("stare"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(entries_of(*reopened), (std::vector<std::pair<std::string, std::string>>{{"bank", "1"}, {"poczta", "2"}}));

  ASSERT_TRUE(vault_put_entry(*reopened, "bank", secret("nowe")));
  vault_delete_entry(*reopened, "poczta");
  ASSERT_TRUE(vault_set_hint(*reopened, "kot"));
  ASSERT_TRUE(vault_change_master_password(*reopened, secret("stare"), secret("nowe hasło")));
  ASSERT_TRUE(save_vault(*reopened));
  EXPECT_EQ(open_vault(path(), secret("stare")).error().kind(), ErrorKind::WrongPassword);
  const auto last = open_vault(path(), secret("nowe hasło"));
  ASSERT_TRUE(last) << last.error().message();
  EXPECT_EQ(entries_of(*last), (std::vector<std::pair<std::string, std::string>>{{"bank", "nowe"}}));
  EXPECT_EQ(last->hint, "kot");
  EXPECT_EQ(last->salt, reopened->salt);
}

TEST_F(VaultFileTest, EntriesAreStoredExactlyAndComeBackInTheirOrder) {
  saved_vault("m", {{"Bank \"PKO\"", "a\\b\"c\n\t\x01 zażółć 🔑"}, {"poczta", "x"}, {"", ""}}, std::nullopt,
              kVaultArgon2Params);
  EXPECT_EQ(plaintext_of("m"),
            "[{\"label\":\"\",\"password\":\"\"},"
            "{\"label\":\"Bank \\\"PKO\\\"\",\"password\":\"a\\\\b\\\"c\\n\\t\\u0001 zażółć 🔑\"},"
            "{\"label\":\"poczta\",\"password\":\"x\"}]");
  auto opened = open_vault(path(), secret("m"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(entries_of(*opened), (std::vector<std::pair<std::string, std::string>>{
                                     {"", ""}, {"Bank \"PKO\"", "a\\b\"c\n\t\x01 zażółć 🔑"}, {"poczta", "x"}}));

  // The stored order is kept as it is, sorted or not.
  Vault vault = std::move(*opened);
  std::vector<VaultEntry> unsorted;
  unsorted.push_back({"z", secret("1")});
  unsorted.push_back({"a", secret("2")});
  ASSERT_TRUE(vault_replace_entries(vault, std::move(unsorted)));
  ASSERT_TRUE(save_vault(vault));
  EXPECT_EQ(entries_of(open_vault(path(), secret("m")).value()),
            (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"a", "2"}}));
}

TEST_F(VaultFileTest, AHintMakesFormThreeAndIsKept) {
  saved_vault("m", {{"a", "b"}}, "  imię psa ", kVaultArgon2Params);
  EXPECT_TRUE(file_text().ends_with(",\"hint\":\"imię psa\"}"));
  EXPECT_NE(file_text().find("KVRVAULT{\"v\":3,"), std::string::npos);
  auto opened = open_vault(path(), secret("m"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->hint, "imię psa");

  ASSERT_TRUE(vault_set_hint(opened.value(), std::nullopt));
  ASSERT_TRUE(save_vault(*opened));
  EXPECT_TRUE(file_text().starts_with("KVRVAULT{\"v\":2,"));
  EXPECT_EQ(file_text().find("hint"), std::string::npos);
}

// Edits a person could make to a form-3 file with the hint "pies", each refused as the format
// says: the salt, the hint and the form are bound to the ciphertext, so a change to any of them
// reads as a wrong master password.
TEST_F(VaultFileTest, EditedFilesAreRefused) {
  saved_vault("m", {{"a", "b"}}, "pies");
  const std::string good = file_text();
  const auto file = parse_vault_file(path()).value();
  const std::string salt = *file.master_salt;
  const auto with_salt = [&](const std::string& hex) { return edited(good, salt, hex); };
  std::string other_salt = salt;
  other_salt[0] = salt[0] == '0' ? '1' : '0';
  std::string not_hex_salt = salt;
  not_hex_salt[0] = 'g';
  const std::string blob = "\"blob\":\"" + file.blob + "\"";
  const std::string wrong = "";
  struct Case {
    std::string what;
    std::string text;
    ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"hint changed", edited(good, "\"pies\"", "\"kot\""), ErrorKind::WrongPassword, wrong},
      {"hint removed", edited(good, ",\"hint\":\"pies\"", ""), ErrorKind::Corrupted,
       "sejf w formacie 3 bez podpowiedzi"},
      {"hint null", edited(good, "\"pies\"", "null"), ErrorKind::Corrupted, "sejf w formacie 3 bez podpowiedzi"},
      {"form 2", edited(good, "\"v\":3", "\"v\":2"), ErrorKind::WrongPassword, wrong},
      {"form 4", edited(good, "\"v\":3", "\"v\":4"), ErrorKind::Corrupted, "nieobsługiwana wersja sejfu haseł"},
      {"form null", edited(good, "\"v\":3", "\"v\":null"), ErrorKind::WrongPassword, wrong},
      {"salt changed", with_salt(other_salt), ErrorKind::WrongPassword, wrong},
      {"salt not hex", with_salt(not_hex_salt), ErrorKind::Corrupted, "uszkodzony plik sejfu haseł"},
      {"salt 30 digits", with_salt(salt.substr(0, 30)), ErrorKind::Corrupted, "sól sejfu"},
      {"salt 34 digits", with_salt(salt + "00"), ErrorKind::Corrupted, "sól sejfu"},
      {"salt 31 digits", with_salt(salt.substr(0, 31)), ErrorKind::Corrupted, "uszkodzony plik sejfu haseł"},
      {"salt removed", edited(good, "\"master_salt\":\"" + salt + "\",", ""), ErrorKind::PasswordRequired, wrong},
      {"memory too low", edited(good, "\"m\":8192", "\"m\":8191"), ErrorKind::Corrupted,
       "nieprawidłowe parametry sejfu haseł"},
      {"memory too high", edited(good, "\"m\":8192", "\"m\":262145"), ErrorKind::Corrupted,
       "nieprawidłowe parametry sejfu haseł"},
      {"passes too many", edited(good, "\"t\":1", "\"t\":7"), ErrorKind::Corrupted,
       "nieprawidłowe parametry sejfu haseł"},
      {"no lanes", edited(good, "\"p\":1", "\"p\":0"), ErrorKind::Corrupted, "nieprawidłowe parametry sejfu haseł"},
      {"lanes too many", edited(good, "\"p\":1", "\"p\":9"), ErrorKind::Corrupted,
       "nieprawidłowe parametry sejfu haseł"},
      {"kdf incomplete", edited(good, ",\"t\":1", ""), ErrorKind::Corrupted, "missing field `t` at line 1 column 29"},
      {"blob odd", edited(good, blob, blob.substr(0, blob.size() - 2) + "\""), ErrorKind::Corrupted,
       "uszkodzony plik sejfu haseł"},
      {"blob missing", edited(good, "," + blob, ""), ErrorKind::Corrupted, ""},
      {"key twice", edited(good, "\"v\":3", "\"v\":3,\"v\":3"), ErrorKind::Corrupted,
       "duplicate field `v` at line 1 column 11"},
      {"trailing text", good + " x", ErrorKind::Corrupted, "trailing characters at line 1 column " +
                                                               std::to_string(good.size() - 6)},
      {"magic only", "KVRVAULT", ErrorKind::Corrupted, "EOF while parsing a value at line 1 column 0"},
      {"seven bytes", "KVRVAUL", ErrorKind::Corrupted, "to nie jest sejf haseł Kovra"},
      {"other magic", "KVRVAULX" + good.substr(8), ErrorKind::Corrupted, "to nie jest sejf haseł Kovra"},
      {"array", "KVRVAULT[3]", ErrorKind::Corrupted,
       "invalid type: sequence, expected struct FileFormat at line 1 column 0"},
  };
  for (const Case& c : cases) {
    write_text(c.text);
    expect_error(open_vault(path(), secret("m")), c.kind, c.detail, c.what);
  }
  write_text(edited(good, blob, "\"blob\":\"" + std::string(file.blob.size(), '0') + "\""));
  const auto foreign_blob = open_vault(path(), secret("m"));
  ASSERT_FALSE(foreign_blob);
  EXPECT_TRUE(is_dpapi_error(foreign_blob.error())) << foreign_blob.error().detail();
}

TEST_F(VaultFileTest, TheWidestStoredParametersAreAccepted) {
  saved_vault("m", {}, std::nullopt);
  write_text(edited(file_text(), "{\"m\":8192,\"t\":1,\"p\":1}", "{\"m\":262144,\"t\":6,\"p\":8}"));
  // Accepted, and therefore used: the key no longer matches.
  expect_error(open_vault(path(), secret("m")), ErrorKind::WrongPassword, "", "widest");
}

// Variations a reader must take: any case of hexadecimal digits, white space after the object,
// keys it does not know, and a hint in a file of form 2, which is dropped.
TEST_F(VaultFileTest, TolerableVariationsOpen) {
  saved_vault("m", {{"a", "b"}}, std::nullopt, kVaultArgon2Params);
  const std::string good = file_text();
  const auto file = parse_vault_file(path()).value();
  std::string upper_blob = file.blob;
  for (char& c : upper_blob) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_salt = *file.master_salt;
  for (char& c : upper_salt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string variation =
      edited(edited(edited(good, file.blob, upper_blob), *file.master_salt, upper_salt), "{\"v\":2,",
             "{\"nowy\":[1,{\"x\":null}],\"v\":2,") + " \r\n\t";
  write_text(edited(variation, "\"}", "\",\"hint\":\"zgubiona\"}"));
  const auto opened = open_vault(path(), secret("m"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(entries_of(*opened), (std::vector<std::pair<std::string, std::string>>{{"a", "b"}}));
  EXPECT_FALSE(opened->hint);
  ASSERT_TRUE(save_vault(*opened));
  EXPECT_EQ(file_text().find("hint"), std::string::npos);
  EXPECT_EQ(file_text().find("nowy"), std::string::npos);
}

// Older protected files open with their own form and parameters and are rewritten at once in
// form 2 under a new salt and the default parameters; a current file is left as it is.
TEST_F(VaultFileTest, OlderProtectedFormsAreUpgradedOnOpening) {
  constexpr std::string_view kEntries = "[{\"label\":\"a\",\"password\":\"b\"}]";
  struct Case {
    std::string what;
    std::optional<std::uint32_t> form;
    std::optional<Argon2Params> kdf;
    bool rewritten;
  };
  const Case cases[] = {
      {"unnumbered", std::nullopt, kQuickKdf, true},
      {"unnumbered without kdf", std::nullopt, std::nullopt, true},
      {"form 2 weaker", 2, Argon2Params{65'536, 3, 4}, true},
      {"form 2 fewer lanes", 2, Argon2Params{131'072, 3, 2}, true},
      {"form 2 without kdf", 2, std::nullopt, false},
  };
  for (const Case& c : cases) {
    write_protected("m", kEntries, c.form, c.kdf, std::string("pies"));
    const std::string before = file_text();
    const auto opened = open_vault(path(), secret("m"));
    ASSERT_TRUE(opened) << c.what << ": " << opened.error().message();
    EXPECT_EQ(entries_of(*opened), (std::vector<std::pair<std::string, std::string>>{{"a", "b"}})) << c.what;
    EXPECT_FALSE(opened->hint) << c.what;  // a hint counts only in form 3
    EXPECT_EQ(file_text() != before, c.rewritten) << c.what;
    const auto now = parse_vault_file(path()).value();
    if (c.rewritten) {
      EXPECT_EQ(now.v, 2u) << c.what;
      EXPECT_EQ(now.kdf, kVaultArgon2Params) << c.what;
      EXPECT_EQ(now.master_salt, hex_lower(bytes_text(opened->salt))) << c.what;
      EXPECT_NE(now.master_salt, parse_vault_bytes(bytes_of(before)).value().master_salt) << c.what;
      EXPECT_EQ(plaintext_with(*opened->key), kEntries) << c.what;
    }
    EXPECT_EQ(opened->kdf, kVaultArgon2Params) << c.what;
  }
}

TEST_F(VaultFileTest, TheOldFormWithoutMasterPasswordIsReadOnlyToUpgradeIt) {
  write_without_master("[{\"label\":\"bank\",\"password\":\"stare\"}]", "\"v\":1,\"hint\":\"x\",");
  const std::string before = file_text();
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::without_master_password);
  EXPECT_EQ(open_vault(path(), secret("m")).error().kind(), ErrorKind::PasswordRequired);

  EXPECT_EQ(upgrade_old_vault(path(), secret("")).error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(file_text(), before);

  const auto upgraded = upgrade_old_vault(path(), secret("nowe"));
  ASSERT_TRUE(upgraded) << upgraded.error().message();
  EXPECT_EQ(entries_of(*upgraded), (std::vector<std::pair<std::string, std::string>>{{"bank", "stare"}}));
  EXPECT_FALSE(upgraded->hint);
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::with_master_password);
  EXPECT_TRUE(file_text().starts_with("KVRVAULT{\"v\":2,\"kdf\":{\"m\":131072,\"t\":3,\"p\":4},"));
  EXPECT_EQ(plaintext_of("nowe"), "[{\"label\":\"bank\",\"password\":\"stare\"}]");
  EXPECT_EQ(upgrade_old_vault(path(), secret("nowe")).error().kind(), ErrorKind::PasswordRequired);

  write_without_master("[{\"label\":\"bank\"}]");
  expect_error(upgrade_old_vault(path(), secret("nowe")), ErrorKind::Corrupted,
               "missing field `password` at line 1 column 17", "entries");
}

TEST_F(VaultFileTest, SavingNeedsAKeyAndLeavesTheFileOnFailure) {
  saved_vault("m", {{"a", "b"}});
  const std::string before = file_text();
  Vault keyless;
  keyless.path = path();
  const auto refused = save_vault(keyless);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::invalid_input("Sejf haseł wymaga hasła głównego."));

  // A file the reader would refuse for its size is not written either.
  Vault large = saved_vault("m", {});
  ASSERT_TRUE(vault_put_entry(large, "duży", secret(std::string(kVaultFileMaxSize / 2, 'x'))));
  write_text(before);
  const auto too_large = save_vault(large);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), CoreError::invalid_input("Sejf haseł byłby za duży."));
  EXPECT_EQ(file_text(), before);

  std::filesystem::resize_file(path(), kVaultFileMaxSize + 1);
  EXPECT_EQ(open_vault(path(), secret("m")).error().kind(), ErrorKind::Limit);
}

// Whether Wine's account layer takes a blob whose hexadecimal text was changed and still gives
// back the original inner bytes. Wine leaves parts of its blob header unchecked (the master-key
// identifier among them), which real Windows authenticates; what it lets through must at least
// change nothing beneath it.
bool wine_absorbs(const std::string& flipped_file, const std::string& good_file, const std::filesystem::path& folder) {
  const auto flipped = parse_vault_bytes(bytes_of(flipped_file));
  const auto good = parse_vault_bytes(bytes_of(good_file)).value();
  if (!running_under_wine() || !flipped || flipped->blob == good.blob) return false;
  const auto blob = vault_hex_decode(flipped->blob);
  if (!blob) return false;
  const auto inner = vault_dpapi_unprotect(*blob, folder);
  if (!inner) return false;
  EXPECT_EQ(text_of(*inner), text_of(vault_dpapi_unprotect(vault_hex_decode(good.blob).value(), folder).value()));
  return true;
}

// Any one byte changed anywhere in the file is refused with one of the format's errors. The case
// of a hexadecimal letter is the one change that means nothing (see TolerableVariations).
TEST_F(VaultFileTest, EveryFlippedByteIsRefused) {
  saved_vault("m", {{"bank", "tajne"}, {"poczta", "też"}}, "pies");
  const std::string good = file_text();
  const auto is_hex_letter = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) && !is_ascii_digit(c); };
  std::map<std::string, int> refused;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const char mask : {'\x01', '\x20'}) {
      if (mask == '\x20' && is_hex_letter(good[at])) continue;
      std::string flipped = good;
      flipped[at] = static_cast<char>(flipped[at] ^ mask);
      if (wine_absorbs(flipped, good, path().parent_path())) continue;
      write_text(flipped);
      const auto opened = open_vault(path(), secret("m"));
      ASSERT_FALSE(opened) << "byte " << at << " mask " << int(mask);
      const CoreError& error = opened.error();
      const bool allowed = error.kind() == ErrorKind::Corrupted || error.kind() == ErrorKind::WrongPassword ||
                           error.kind() == ErrorKind::PasswordRequired || is_dpapi_error(error);
      EXPECT_TRUE(allowed) << "byte " << at << ": " << error.message();
      ++refused[is_dpapi_error(error) ? "DPAPI" : std::to_string(static_cast<int>(error.kind()))];
    }
  }
  // Each layer had its turn: the JSON, the account layer and the key.
  EXPECT_GT(refused["DPAPI"], 0);
  EXPECT_GT(refused[std::to_string(static_cast<int>(ErrorKind::WrongPassword))], 0);
  EXPECT_GT(refused[std::to_string(static_cast<int>(ErrorKind::Corrupted))], 0);
}

TEST_F(VaultFileTest, EveryCutIsRefused) {
  saved_vault("m", {{"bank", "tajne"}}, "pies");
  const std::string good = file_text();
  for (std::size_t size = 0; size < good.size(); ++size) {
    write_text(good.substr(0, size));
    const auto opened = open_vault(path(), secret("m"));
    ASSERT_FALSE(opened) << size;
    EXPECT_EQ(opened.error().kind(), ErrorKind::Corrupted) << size;
  }
}

// Another vault of the same account fails on its master key.
TEST_F(VaultFileTest, AnotherVaultOfTheAccountFailsOnTheMasterKey) {
  saved_vault("m", {{"a", "b"}});
  saved_vault("inne", {{"c", "d"}});
  expect_error(open_vault(path(), secret("m")), ErrorKind::WrongPassword, "", "same account");
}

// A vault copied from another account fails on the account layer, whatever its password.
TEST_F(VaultFileTest, AVaultOfAnotherAccountFailsOnTheAccountLayer) {
  if (running_on_windows()) GTEST_SKIP() << "needs a second Windows account";
  saved_vault("m", {{"a", "b"}});
  const auto other_account = tree_.at("inne-konto/hasla.dat");
  std::filesystem::create_directories(other_account.parent_path());
  ASSERT_TRUE(vault_dpapi_protect(bytes_of("x"), other_account.parent_path()));  // that account's key
  std::filesystem::copy_file(path(), other_account);
  const auto foreign = open_vault(other_account, secret("m"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().detail(),
            "DPAPI: klucz konta nie pasuje do tych danych (0x8009000B) - sejf haseł pochodzi z innego konta Windows?");
}

TEST_F(VaultFileTest, HeaderStateWithoutOpening) {
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::none);
  std::filesystem::create_directories(path());
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::none);
  std::filesystem::remove(path());
  write_text("KVRVAULT{}");
  EXPECT_EQ(read_vault_header(path()).error(), CoreError::corrupted("missing field `blob` at line 1 column 2"));
  write_text("KVRVAULT{\"blob\":\"\",\"master_salt\":null}");
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::without_master_password);
  write_text("KVRVAULT{\"blob\":\"\",\"master_salt\":\"\"}");
  EXPECT_EQ(read_vault_header(path()).value(), VaultState::with_master_password);
  EXPECT_EQ(vault_file_path(), data_dir() / "hasla.dat");
}

TEST_F(VaultFileTest, DeletingAMissingFileSucceeds) {
  EXPECT_TRUE(delete_vault_file(path()));
  write_text("x");
  EXPECT_TRUE(delete_vault_file(path()));
  EXPECT_FALSE(exists_on_disk(path()));
}

TEST(VaultHexTest, PairsOfDigitsInAnyCase) {
  EXPECT_EQ(hex_lower(bytes_text(vault_hex_decode("00fFa5").value())), "00ffa5");
  EXPECT_TRUE(vault_hex_decode("").value().empty());
  for (const std::string_view bad : {"0", "abc", "0g", " 0", "0x00", "é0"}) {
    EXPECT_EQ(vault_hex_decode(bad).error(), CoreError::corrupted("uszkodzony plik sejfu haseł")) << bad;
  }
}

TEST(VaultEntriesJsonTest, ReadsEscapesAndRefusesWhatIsNotAListOfStored) {
  const auto entries =
      parse_vault_entries(bytes_of(" [ {\"password\":\"\\u017c\\ud83d\\udd11\\\"\",\"label\":\"a\"} ] "));
  ASSERT_TRUE(entries) << entries.error().detail();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].label, "a");
  EXPECT_EQ(text_of((*entries)[0].password), "ż🔑\"");

  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[{\"label\":\"a\"}]", "missing field `password` at line 1 column 14"},
      {"[{\"label\":\"a\",\"password\":1}]", "invalid type: integer `1`, expected a string at line 1 column 26"},
      {"[{\"label\":\"a\",\"label\":\"b\",\"password\":\"c\"}]", "duplicate field `label` at line 1 column 22"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[{\"label\":\"a\",\"password\":\"\\ud800\"}]", "lone leading surrogate in hex escape at line 1 column 32"},
  };
  for (const auto& [json, text] : refused) {
    const auto parsed = parse_vault_entries(bytes_of(json));
    ASSERT_FALSE(parsed) << json;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(parsed.error().detail(), text) << json;
  }
}

}  // namespace
}  // namespace kovra
