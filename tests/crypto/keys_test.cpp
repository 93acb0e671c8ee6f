/*
 * Pins the key derivation of archives to fixed answers, so that a change which would lock existing
 * archives shows up here. A password is stretched with Argon2id, optionally bound to extra
 * factors, and expanded with a second salt into one header-MAC key and four cipher keys; a keyless
 * variant starts from the salts alone. The inputs come from small helpers with fixed byte
 * patterns, and every expected value depends on them. The remaining tests cover parameter bounds,
 * the order of refusals, header tags, and cloning of derived keys.
 */
#include "core/crypto/keys.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "core/base/bytes.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;
using testing::from_text;

// Inputs of the known answers below. The expected values were computed with an independent
// implementation (Python: hashlib, hmac and the cryptography package's Argon2id).
const Argon2Params kSmall{64, 1, 1};

// Fills the salt with 0, 1, 2 and so on. The cast is needed because std::iota assigns from and
// increments a number, which std::byte does not allow.
ArchiveSalt test_salt() {
  ArchiveSalt salt;
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0);
  return salt;
}

// Starts at 0xA0 so that the two salts hold different bytes and one used in place of the other
// would change the known answers.
HkdfSalt test_hkdf_salt() {
  HkdfSalt salt;
  std::iota(reinterpret_cast<unsigned char*>(salt.data()),
            reinterpret_cast<unsigned char*>(salt.data() + salt.size()), 0xA0);
  return salt;
}

// Contains a letter outside ASCII on purpose or not, the known answers depend on its UTF-8 bytes:
// 13 characters, 14 bytes.
const Bytes kPassword = from_text("hasło-testowe");

// Copies the bytes out while the secret is exposed, so the result stays usable after the exposure
// ends and can be compared and printed like plain data.
Bytes plain(const SecretBuffer& secret) {
  const ExposedSecret use(secret);
  return Bytes(use.bytes().begin(), use.bytes().end());
}

// Takes its argument by value, so secret_take_bytes works on this function's own copy and not on
// the caller's bytes.
SecretBuffer secret_of(Bytes bytes) { return secret_take_bytes(bytes); }

// 32 bytes from 0x40 to 0x5F, again a range that the start of either salt does not share.
std::array<std::byte, kHmacSecretSize> test_hmac_secret() {
  std::array<std::byte, kHmacSecretSize> out;
  std::iota(reinterpret_cast<unsigned char*>(out.data()),
            reinterpret_cast<unsigned char*>(out.data() + out.size()), 0x40);
  return out;
}

SecretBuffer test_key_file_digest() {
  const Sha512Digest digest = sha512(from_text("klucz"));
  return secret_of(Bytes(digest.begin(), digest.end()));
}

TEST(Argon2ParamsTest, BoundsAreCheckedBeforeThePassword) {
  const CoreError bad = CoreError::corrupted("niedozwolone parametry Argon2id w naglowku");
  // Each row breaks one bound: lanes 0 and 65, passes 0 and 65, then memory. Memory must be at
  // least 8 KiB per lane, so 7 fails for one lane and 511 for 64 lanes (64 * 8 = 512), and it may
  // not exceed 4,194,304 KiB. The 1024 beside 65 lanes is enough memory (65 * 8 = 520), so only
  // the lane count is at fault there.
  const Argon2Params refused[] = {
      {64, 1, 0},  {1024, 1, 65}, {64, 0, 1}, {64, 65, 1}, {7, 1, 1}, {511, 1, 64},
      {4'194'305, 1, 1},
  };
  for (const Argon2Params& params : refused) {
    EXPECT_EQ(check_argon2_params(params).error(), bad)
        << params.memory_kib << "/" << params.passes << "/" << params.lanes;
    // An empty password would be refused too, but the parameters are looked at first.
    EXPECT_EQ(argon2id_derive({}, test_salt(), params).error(), bad);
  }
  // The same bounds from the inside: exactly 8 KiB per lane, 64 passes with 64 lanes, and the
  // largest memory size.
  const Argon2Params accepted[] = {{8, 1, 1}, {512, 64, 64}, {4'194'304, 1, 1}};
  for (const Argon2Params& params : accepted) EXPECT_TRUE(check_argon2_params(params));
}

TEST(Argon2DeriveTest, MemoryTheLibraryCannotSizeIsRefusedBeforeTheProbe) {
  // The largest size the bounds allow: refused as this program's limit, neither as damage nor
  // as memory that closing other programs would free.
  const auto refused = argon2id_derive(kPassword, test_salt(), {kArgon2MaxMemoryKib, 3, 4});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
  // 4,194,304 KiB is 4096 MiB, just one above the 4095 MiB the program can handle. The parameter
  // check accepts the value, so this refusal is a separate, later step.
  EXPECT_EQ(refused.error().message(),
            "Nieobsługiwane: ochrona hasła wymaga 4096 MiB pamięci Argon2id, a ten program obsługuje "
            "najwyżej 4095 MiB");
}

TEST(Argon2DeriveTest, EmptyPasswordAndMemoryTexts) {
  EXPECT_EQ(argon2id_derive({}, test_salt(), kSmall).error(),
            CoreError::invalid_input("Haslo nie moze byc puste."));
  // 1,536 KiB is reported as 1 MiB: rounded down.
  EXPECT_EQ(argon2_memory_error(1536).message(),
            "Za mało wolnej pamięci: ochrona hasła tego archiwum potrzebuje 1 MiB. Zamknij inne "
            "programy i spróbuj ponownie.");
}

TEST(PasswordKeysTest, KnownAnswersWithoutAndWithFactors) {
  // The stretched value is pinned by itself first, so a failure tells whether the Argon2id step or
  // the expansion after it has changed.
  const auto stretched = argon2id_derive(kPassword, test_salt(), kSmall);
  ASSERT_TRUE(stretched);
  EXPECT_EQ(plain(*stretched),
            from_hex("933cf690a3fbed824306bb0ec4658695668b6c8a86b4c8d4bdd8d971ac0a4db9f0abf2d3"
                     "3531e629f0b09d1c502c7db1f99e18d4ff2b878e41eb7a732f2b6004"));

  // No factors: the Argon2id output is the master.
  const auto keys = password_archive_keys(kPassword, test_salt(), test_hkdf_salt(), kSmall, {});
  ASSERT_TRUE(keys);
  EXPECT_EQ(plain(keys->header_mac),
            from_hex("f8250093f444c3d00064d45993d95ee8dd82118c1fa57b8b4f2f11b53268aefe7150abd3"
                     "fd0dde61eaaf0dc5e75e46c499183258ef526c5c28b318121d5414f4"));
  EXPECT_EQ(plain(keys->aes256_gcm),
            from_hex("639e7fe9651d3af5cf6b8fe950f1bf1f0dde18c44efaceb6aac99c34ee47c5dd"));
  // Expanding the Argon2id output directly must give the same key as the whole chain, which shows
  // that empty factors add no mixing step.
  const auto direct = derive_suite_keys(*stretched, test_hkdf_salt());
  ASSERT_TRUE(direct);
  EXPECT_EQ(plain(direct->serpent256_gcm), plain(keys->serpent256_gcm));

  const auto hmac_secret = test_hmac_secret();
  // With both factors present, the same password and salts must lead to other keys. These answers
  // also pin the encoding of the factors, since its bytes go into the derivation.
  const SecretBuffer factors = encode_extra_factors(test_key_file_digest(), hmac_secret);
  const auto bound = password_archive_keys(kPassword, test_salt(), test_hkdf_salt(), kSmall, factors);
  ASSERT_TRUE(bound);
  EXPECT_EQ(plain(bound->header_mac),
            from_hex("83034c5f772aa231c8ee80cd927c65503e1c3a71c53dfd01bc1c929b5b29ab8fa0c1e385"
                     "1a1e609bedbafff1fc19fd7706fd2d473cf27efb6be4ec6244af4e01"));
  EXPECT_EQ(plain(bound->serpent256_gcm),
            from_hex("57c27cf66f9708ad40cca02b1bd0012d327cbc28192e5a0a975c53f6e27fff4a"));
}

TEST(PasswordKeysTest, ErrorsOfTheStretchPassThrough) {
  EXPECT_EQ(password_archive_keys({}, test_salt(), test_hkdf_salt(), kSmall, {}).error(),
            CoreError::invalid_input("Haslo nie moze byc puste."));
  // Zero passes: the kind must still be the one from the parameter check, not one added by the
  // outer function.
  EXPECT_EQ(password_archive_keys(kPassword, test_salt(), test_hkdf_salt(), {64, 0, 1}, {})
                .error()
                .kind(),
            ErrorKind::Corrupted);
}

// Each record is a one-byte tag followed by its value: 1 + 64 bytes for the key file digest and 1
// + 32 for the FIDO2 secret. The order is fixed because the bytes enter the key derivation, where
// swapped records would give other keys.
TEST(ExtraFactorsTest, RecordsInOrderKeyFileFirst) {
  const auto hmac_secret = test_hmac_secret();
  const Sha512Digest digest = sha512(from_text("klucz"));

  // No factors give an empty buffer and not a header with nothing behind it; password_archive_keys
  // treats empty as "no factors".
  EXPECT_TRUE(encode_extra_factors(std::nullopt, std::nullopt).empty());

  const Bytes key_file_only = plain(encode_extra_factors(test_key_file_digest(), std::nullopt));
  ASSERT_EQ(key_file_only.size(), 65U);
  EXPECT_EQ(key_file_only[0], std::byte{0x01});
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), key_file_only.begin() + 1));

  const Bytes fido2_only = plain(encode_extra_factors(std::nullopt, hmac_secret));
  ASSERT_EQ(fido2_only.size(), 33U);
  EXPECT_EQ(fido2_only[0], std::byte{0x02});
  EXPECT_TRUE(std::equal(hmac_secret.begin(), hmac_secret.end(), fido2_only.begin() + 1));

  const Bytes both = plain(encode_extra_factors(test_key_file_digest(), hmac_secret));
  // 65 + 33 = 98, so the second tag sits at index 65, right behind the digest.
  ASSERT_EQ(both.size(), 98U);
  EXPECT_EQ(both[0], std::byte{0x01});
  EXPECT_EQ(both[65], std::byte{0x02});
}

// The two salts are the only input, so anyone who has them gets the same keys.
TEST(KeylessKeysTest, KnownAnswer) {
  const auto keys = keyless_archive_keys(test_salt(), test_hkdf_salt());
  ASSERT_TRUE(keys);
  EXPECT_EQ(plain(keys->header_mac),
            from_hex("3b68afd432fe9dc9c748204db21d5e59a3116c109bab774180b8e2ee7c59c6daf679a20c"
                     "0228a63905b3dbd201bce9bf79259469178ce926e8709a95306cd652"));
  EXPECT_EQ(plain(keys->chacha20_poly1305),
            from_hex("f5e487f49dc6dd96f1943e8083eadcb9162645d4786f01f279962fa8ffc9def4"));
}

TEST(SuiteKeysTest, AllFiveKeysAreMadeAndDiffer) {
  const SecretBuffer master = secret_of(Bytes(kMasterKeySize, std::byte{0x11}));
  const auto keys = derive_suite_keys(master, test_hkdf_salt());
  ASSERT_TRUE(keys);
  // The header-MAC key must stay first: the size checks below expect 64 bytes at index 0 and 32
  // bytes in the others.
  const Bytes all[] = {plain(keys->header_mac), plain(keys->aes256_gcm),
                       plain(keys->chacha20_poly1305), plain(keys->twofish256_gcm),
                       plain(keys->serpent256_gcm)};
  EXPECT_EQ(all[0].size(), 64U);
  for (std::size_t i = 1; i < std::size(all); ++i) EXPECT_EQ(all[i].size(), 32U);
  // Compares each of the ten pairs once. Two keys derived under the same label would come out
  // equal and be caught here.
  for (std::size_t i = 0; i < std::size(all); ++i) {
    for (std::size_t j = i + 1; j < std::size(all); ++j) EXPECT_NE(all[i], all[j]) << i << j;
  }
  // Compares addresses: layer_key must return a reference to the stored key, not to a copy.
  EXPECT_EQ(&keys->layer_key(AeadAlgorithm::twofish256_gcm), &keys->twofish256_gcm);
}

TEST(HeaderMacTest, AnySingleByteChangeIsRefused) {
  const SecretBuffer master = secret_of(Bytes(kMasterKeySize, std::byte{0x22}));
  const auto keys = derive_suite_keys(master, test_hkdf_salt());
  ASSERT_TRUE(keys);
  const Bytes header = from_text(std::string(88, 'h'));
  const HeaderTag tag = compute_header_tag(keys->header_mac, header);
  // Ties the tag to plain HMAC-SHA512 over the header, so a tag function and a verifier that were
  // wrong in the same way would not pass.
  EXPECT_EQ(tag, hmac_sha512(plain(keys->header_mac), header));
  EXPECT_TRUE(verify_header_mac(keys->header_mac, header, tag));
  // Changes every position in turn, first in the header and then in the tag, so a check that skips
  // or cuts off part of either one fails at the index printed.
  for (std::size_t i = 0; i < header.size(); ++i) {
    Bytes changed = header;
    changed[i] ^= std::byte{0x80};
    EXPECT_FALSE(verify_header_mac(keys->header_mac, changed, tag)) << i;
  }
  for (std::size_t i = 0; i < tag.size(); ++i) {
    HeaderTag changed = tag;
    changed[i] ^= std::byte{0x01};
    EXPECT_FALSE(verify_header_mac(keys->header_mac, header, changed)) << i;
  }
}

TEST(SharedKeysTest, CloneCopiesEveryKeyExceptForSuiteNone) {
  const SecretBuffer master = secret_of(Bytes(kMasterKeySize, std::byte{0x33}));
  auto derived = derive_suite_keys(master, test_hkdf_salt());
  ASSERT_TRUE(derived);
  // Held in an optional so that the original keys can be destroyed in the middle of the test.
  std::optional<ArchiveKeys> keys = std::move(*derived);

  // Suite 0 has no keys to carry: the record keeps the suite number and a null pointer, so callers
  // must check keys() before using it.
  const SharedArchiveKeys none = clone_archive_keys(0, *keys);
  EXPECT_EQ(none.suite(), 0);
  EXPECT_EQ(none.keys(), nullptr);

  SharedArchiveKeys shared = clone_archive_keys(5, *keys);
  // Plain copies are taken before the reset, since afterwards there is nothing left to compare the
  // clone with.
  const Bytes header_mac = plain(keys->header_mac);
  const Bytes serpent = plain(keys->serpent256_gcm);
  keys.reset();  // the caller drops its own keys; the clone stands alone
  ASSERT_NE(shared.keys(), nullptr);
  EXPECT_EQ(shared.suite(), 5);
  EXPECT_EQ(plain(shared.keys()->header_mac), header_mac);
  EXPECT_EQ(plain(shared.keys()->serpent256_gcm), serpent);
  // A clone starts with an empty cache: no uses counted and no stack built.
  EXPECT_EQ(shared.stack_cache().uses, 0U);
  EXPECT_EQ(shared.stack_cache().stack, nullptr);

  // Moving the record keeps its keys and cache.
  SharedArchiveKeys moved = std::move(shared);
  EXPECT_EQ(plain(moved.keys()->header_mac), header_mac);
}

}  // namespace
}  // namespace kovra
