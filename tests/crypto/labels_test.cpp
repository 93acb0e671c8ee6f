/*
 * Pins the labels used in key derivation and signing, which are part of the format: changing one
 * byte would give other keys or signatures. One test fixes lengths, the other the exact bytes and
 * their order in kAll.
 */
#include "core/crypto/labels.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kovra {
namespace {

TEST(LabelsTest, LengthsAreFixedByTheirUse) {
  struct Case {
    std::string_view label;
    std::size_t length;
  };
  const Case cases[] = {
      {labels::kFactor, 16},          {labels::kKeyless, 16},         {labels::kHeaderMacKey, 19},
      {labels::kAesKey, 20},          {labels::kChaChaKey, 26},       {labels::kTwofishKey, 24},
      {labels::kSerpentKey, 24},      {labels::kFingerprint, 20},     {labels::kIdentityV1Salt, 17},
      {labels::kIdentityV2Salt, 17},  {labels::kIdentityCipher, 26},  {labels::kSlotKey, 24},
      {labels::kSlotData, 22},        {labels::kRecipient, 18},       {labels::kMaster, 15},
      {labels::kSignature, 19},
  };
  for (const auto& c : cases) EXPECT_EQ(c.label.size(), c.length) << c.label;
  // Here the closing NUL belongs to the label: "kovra/fingerprint/1" has 19 characters and the
  // label 20.
  EXPECT_EQ(labels::kFingerprint.back(), '\0');
  EXPECT_EQ(labels::kSignature.back(), '\0');
}

TEST(LabelsTest, AllDistinctAndPinned) {
  // The set drops duplicates, so a repeated label makes it smaller than kAll.
  std::set<std::string_view> seen(labels::kAll.begin(), labels::kAll.end());
  EXPECT_EQ(seen.size(), labels::kAll.size());
  // The values can never change after release: pin them byte for byte.
  std::string joined;
  // The separator keeps a character moved between neighbours from going unnoticed.
  for (auto label : labels::kAll) joined.append(label).push_back('|');
  static constexpr char kPinned[] =
      "kovra/factors/v1|kovra/keyless/v1|kovra/key/headermac|kovra/key/aes256-gcm|"
      "kovra/key/chacha20poly1305|kovra/key/twofish256-gcm|kovra/key/serpent256-gcm|"
      "kovra/fingerprint/1\0|kovra/identity/v1|kovra/identity/v2|kovra/identity/cipher-key1|"
      "kovra/identity/slot/key1|kovra/identity/slot/v2|kovra/recipient/v1|kovra/master/v1|"
      "kovra/signature/v1\0|";
  // The length is passed explicitly because of the embedded NULs; the 1 removes the literal's own
  // terminator.
  EXPECT_EQ(joined, std::string(kPinned, sizeof(kPinned) - 1));
}

}  // namespace
}  // namespace kovra
