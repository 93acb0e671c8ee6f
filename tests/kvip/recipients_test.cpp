/*
 * Checks how a master key is wrapped for a recipient's public key and recovered with the matching
 * identity. Entries are fixed-size arrays; the helpers turn them into spans for unwrap_master_key
 * and compare secrets through ExposedSecret. The refusal cases alter one thing, such as an entry
 * byte, the salt, the identity or the public key, and compare the error kind with its Polish text.
 * The expected results keep a foreign identity, a malformed entry, a failed authentication and an
 * unusable public key apart.
 */
#include "core/kvip/recipients.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/le_bytes.hpp"
#include "tests/support/identity_fixtures.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;
using testing::test_identity_keys;

// The bytes after the first two are zero by aggregate initialisation. A later case relies on this:
// it sets byte 15 to 1 and needs a salt that differs from this one.
constexpr std::array<std::byte, kHkdfSaltSize> kSalt{std::byte{0x5A}, std::byte{0x17}};
const std::string kAuthError = "klucz archiwum dla tej tożsamości nie przechodzi uwierzytelnienia";

// Gives a repeatable key of consecutive values: seed 3 yields 3, 4, 5 and so on. Two calls with
// the same seed hold equal bytes.
SecretBuffer test_master(std::uint8_t seed = 3) {
  std::array<std::byte, kMasterKeySize> master{};
  for (std::size_t i = 0; i < master.size(); ++i) master[i] = static_cast<std::byte>(seed + i);
  return secret_take_bytes(master);
}

// Compares lengths as well as contents, so a shortened key does not pass for equal. The guards
// must live until the comparison ends, as the bytes are read through them.
bool same_secret(const SecretBuffer& a, const SecretBuffer& b) {
  const ExposedSecret x(a), y(b);
  return std::ranges::equal(x.bytes(), y.bytes());
}

// The spans point into the entries and copy nothing, so the vector must outlive the returned list.
std::vector<std::span<const std::byte>> views(const std::vector<RecipientEntry>& entries) {
  return {entries.begin(), entries.end()};
}

Result<SecretBuffer> unwrap(const IdentityKeys& identity, const std::vector<RecipientEntry>& entries,
                            std::span<const std::byte, kHkdfSaltSize> salt = kSalt) {
  const auto list = views(entries);
  return unwrap_master_key(identity, list, salt);
}

TEST(RecipientWrap, OneAndThirtyTwoRecipientsEachUnwrapTheMaster) {
  const SecretBuffer master = test_master();
  for (const std::size_t count : {std::size_t{1}, kMaxRecipients}) {
    std::vector<IdentityKeys> people;
    std::vector<RecipientEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      // Names of different lengths: the entry size does not depend on them.
      people.push_back(test_identity_keys(std::string(i + 1, 'r'), static_cast<std::uint8_t>(i)));
      auto entry = wrap_key_for_recipients(people.back().public_key, master, kSalt);
      ASSERT_TRUE(entry.has_value());
      entries.push_back(*entry);
    }
    // Each person is given the whole list, so unwrapping has to find the right entry wherever it
    // stands.
    for (const auto& person : people) {
      const auto unwrapped = unwrap(person, entries);
      ASSERT_TRUE(unwrapped.has_value()) << unwrapped.error().message();
      EXPECT_TRUE(same_secret(*unwrapped, master));
    }
  }
}

TEST(RecipientWrap, EntryLayoutAndFreshnessOfEveryWrap) {
  const IdentityKeys person = test_identity_keys("Anna", 1);
  const SecretBuffer master = test_master();
  const auto first = wrap_key_for_recipients(person.public_key, master, kSalt);
  const auto second = wrap_key_for_recipients(person.public_key, master, kSalt);
  ASSERT_TRUE(first && second);
  // The same key, master and salt still give different entries: the fingerprint stays fixed while
  // bytes 32 to 63 change from wrap to wrap.
  EXPECT_NE(*first, *second);
  const Fingerprint fingerprint = public_key_fingerprint(person.public_key);
  EXPECT_TRUE(std::ranges::equal(std::span(*first).first(32), fingerprint));
  EXPECT_FALSE(std::ranges::equal(std::span(*first).subspan(32, 32), std::span(*second).subspan(32, 32)));
  for (const auto& entry : {*first, *second}) {
    const auto unwrapped = unwrap(person, {entry});
    ASSERT_TRUE(unwrapped.has_value());
    EXPECT_TRUE(same_secret(*unwrapped, master));
  }

  // The label is 15 bytes of text followed by the fingerprint. Comparing the whole rest of the
  // span also fails if anything is appended.
  const auto label = recipient_master_label(fingerprint);
  EXPECT_EQ(bytes_text(std::span(label).first(15)), "kovra/master/v1");
  EXPECT_TRUE(std::ranges::equal(std::span(label).subspan(15), fingerprint));
}

TEST(RecipientWrap, ChangingAnyByteAfterTheFingerprintFailsAuthentication) {
  const IdentityKeys person = test_identity_keys("Anna", 1);
  const auto entry = wrap_key_for_recipients(person.public_key, test_master(), kSalt);
  ASSERT_TRUE(entry.has_value());
  // The loop starts behind the fingerprint because a change inside it gives IdentityRequired
  // instead of Tampered, as a later case shows.
  for (std::size_t at = kFingerprintSize; at < kRecipientEntrySize; ++at) {
    RecipientEntry changed = *entry;
    changed[at] ^= std::byte{0x01};
    const auto refused = unwrap(person, {changed});
    ASSERT_FALSE(refused.has_value()) << at;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Tampered) << at;
    // An ephemeral key may land on a low-order point; that is refused before the wrap key.
    if (at >= kRecipientCiphertextOffset) {
      EXPECT_EQ(refused.error().detail(), kAuthError) << at;
    }
  }
  // Another HKDF salt in the header breaks every entry.
  auto salt = kSalt;
  salt[15] = std::byte{1};
  const auto refused = unwrap(person, {*entry}, salt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail(), kAuthError);
}

TEST(RecipientWrap, IdentityThatIsNoRecipient) {
  const IdentityKeys anna = test_identity_keys("Anna", 1);
  const IdentityKeys jan = test_identity_keys("Jan", 2);
  const auto entry = wrap_key_for_recipients(anna.public_key, test_master(), kSalt);
  ASSERT_TRUE(entry.has_value());
  const auto refused = unwrap(jan, {*entry});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::IdentityRequired);
  EXPECT_EQ(refused.error().detail(), "tożsamość Jan (" + fingerprint_text(jan.public_key) + ") nie jest odbiorcą tego archiwum");

  // A changed fingerprint makes the entry belong to nobody.
  RecipientEntry moved = *entry;
  moved[0] ^= std::byte{1};
  EXPECT_EQ(unwrap(anna, {moved}).error().kind(), ErrorKind::IdentityRequired);

  // The entry loses its last byte but keeps Anna's fingerprint, so the wrong length must be
  // reported as corruption and not as a missing recipient.
  const Bytes short_entry(entry->begin(), entry->end() - 1);
  const std::span<const std::byte> list[] = {short_entry};
  const auto malformed = unwrap_master_key(anna, list, kSalt);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().kind(), ErrorKind::Corrupted);
  EXPECT_EQ(malformed.error().detail(), "uszkodzony wpis odbiorcy w nagłówku");
}

TEST(RecipientWrap, BadRecipientKeysAreRefused) {
  PublicKey zero = test_identity_keys("Anna", 1).public_key;
  // The ML-KEM half stays valid, so the refusal has to come from the X25519 half.
  zero.x25519 = {};
  const auto low_order = wrap_key_for_recipients(zero, test_master(), kSalt);
  ASSERT_FALSE(low_order.has_value());
  EXPECT_EQ(low_order.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(low_order.error().detail(), "niepoprawny klucz X25519 odbiorcy");

  PublicKey bad_mlkem = test_identity_keys("Anna", 1).public_key;
  // ML-KEM packs coefficients in 12 bits, the first from byte 0 and the low half of byte 1. These
  // two lines make it 0xFFF = 4095, above the largest valid value 3328 (the modulus is 3329).
  bad_mlkem.mlkem[0] = std::byte{0xFF};
  bad_mlkem.mlkem[1] |= std::byte{0x0F};
  const auto refused = wrap_key_for_recipients(bad_mlkem, test_master(), kSalt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Corrupted);
  EXPECT_EQ(refused.error().detail(), "niepoprawny klucz ML-KEM");
}

}  // namespace
}  // namespace kovra
