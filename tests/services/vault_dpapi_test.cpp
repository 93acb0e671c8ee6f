// The account layer of the vault file: the system's user-bound protection on Windows (run for
// real under Wine), the stand-in with its account key natively.
#include "core/services/vault_dpapi.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/le_bytes.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

std::string text_of(const SecretBuffer& buffer) {
  const ExposedSecret plain(buffer);
  return std::string(bytes_text(plain.bytes()));
}

class VaultDpapiTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return tree_.at("dane"); }
  testing::TempTree tree_{"vault-dpapi"};
};

TEST_F(VaultDpapiTest, RoundTripUnderFreshRandomness) {
  const std::string inner = "wnętrze sejfu \x00\xFF";
  const auto one = vault_dpapi_protect(bytes_of(inner), folder());
  const auto two = vault_dpapi_protect(bytes_of(inner), folder());
  ASSERT_TRUE(one && two) << (one ? two : one).error().message();
  EXPECT_NE(*one, *two);
  EXPECT_EQ(std::string(bytes_text(*one)).find("wnętrze"), std::string::npos);
  EXPECT_EQ(text_of(vault_dpapi_unprotect(*one, folder()).value()), inner);
  EXPECT_EQ(text_of(vault_dpapi_unprotect(*two, folder()).value()), inner);
}

// Wine leaves parts of its blob header unchecked (the master-key identifier among them), which
// real Windows authenticates: there a change may pass, but must still give back the original.
TEST_F(VaultDpapiTest, AChangedOrCutBlobIsRefusedWithTheAccountText) {
  const auto blob = vault_dpapi_protect(bytes_of("sejf"), folder()).value();
  std::size_t refused = 0;
  for (std::size_t at = 0; at < blob.size(); ++at) {
    auto changed = blob;
    changed[at] ^= std::byte{0x40};
    const auto inner = vault_dpapi_unprotect(changed, folder());
    if (inner) {
      EXPECT_TRUE(running_under_wine()) << at;
      EXPECT_EQ(text_of(*inner), "sejf") << at;
      continue;
    }
    ++refused;
    const std::string& text = inner.error().detail();
    EXPECT_EQ(inner.error().kind(), ErrorKind::InvalidInput);
    EXPECT_TRUE(text.starts_with("DPAPI: ")) << text;
    EXPECT_NE(text.find("0x"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" - sejf haseł pochodzi z innego konta Windows?")) << text;
  }
  EXPECT_GT(refused, blob.size() / 2);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, blob.size() / 2, blob.size() - 1}) {
    EXPECT_FALSE(vault_dpapi_unprotect(std::span(blob).first(size), folder())) << size;
  }
}

TEST(VaultDpapiErrorTest, NamesTheCodeAndTheLikelyCause) {
  EXPECT_EQ(vault_dpapi_error("Klucz nie jest prawidłowy.\r\n", 0x8009000B).detail(),
            "DPAPI: Klucz nie jest prawidłowy. (0x8009000B) - sejf haseł pochodzi z innego konta Windows?");
  EXPECT_EQ(vault_dpapi_error("", 0).detail(), "DPAPI: 0x80004005 - sejf haseł pochodzi z innego konta Windows?");
  EXPECT_EQ(vault_dpapi_error("x", 5).kind(), ErrorKind::InvalidInput);
}

// The stand-in's account key: made once, readable only by its owner, and the one key that opens
// what was protected with it.
TEST_F(VaultDpapiTest, TheNativeAccountKeyStandsInForTheAccount) {
  if (running_on_windows()) GTEST_SKIP() << "Windows protects with the account itself";
  const auto blob = vault_dpapi_protect(bytes_of("sejf"), folder()).value();
  const auto key_file = folder() / kVaultAccountKeyFileName;
  ASSERT_EQ(std::filesystem::file_size(key_file), kVaultAccountKeySize);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(key_file).permissions() & perms::all, perms::owner_read | perms::owner_write);
  const std::string key = testing::contents(key_file);
  ASSERT_TRUE(vault_dpapi_protect(bytes_of("x"), folder()));
  EXPECT_EQ(testing::contents(key_file), key);  // made once

  const auto other = tree_.folder("inne-konto");
  ASSERT_TRUE(vault_dpapi_protect(bytes_of("x"), other));
  EXPECT_EQ(vault_dpapi_unprotect(blob, other).error().detail(),
            "DPAPI: klucz konta nie pasuje do tych danych (0x8009000B) - sejf haseł pochodzi z innego konta Windows?");
  EXPECT_EQ(vault_dpapi_unprotect(blob, tree_.folder("bez-klucza")).error().detail(),
            "DPAPI: brak klucza konta w folderze danych (0x80070002) - sejf haseł pochodzi z innego konta "
            "Windows?");
  tree_.file("dane/" + std::string(kVaultAccountKeyFileName), key + "x");
  EXPECT_EQ(vault_dpapi_unprotect(blob, folder()).error().detail(),
            "DPAPI: klucz konta jest uszkodzony (0x8007000D) - sejf haseł pochodzi z innego konta Windows?");
  tree_.file("dane/" + std::string(kVaultAccountKeyFileName), key);
  EXPECT_EQ(text_of(vault_dpapi_unprotect(blob, folder()).value()), "sejf");
}

}  // namespace
}  // namespace kovra
