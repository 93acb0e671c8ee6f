/*
 * Tests the hash, MAC, key derivation, AES, X25519 and Ed25519 functions and the secret-handling
 * helpers, using published vectors, results pinned from other tools and self-consistency checks.
 * Inputs arrive as hex or text, are turned into bytes, and results are mostly compared as hex, so
 * a failure prints something readable. Stateful objects are also fed in pieces and compared with a
 * single call, which shows what they carry over between calls. The vector-file loops count their
 * cases and demand a minimum, so a truncated file fails.
 */
#include "core/crypto/primitives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/crypto/secret.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;
using testing::from_text;
using testing::hex_field;

// Copies a fixed-size result into the type the vectors are read into, so the two can be compared
// directly.
template <std::size_t N>
Bytes as_bytes(const std::array<std::byte, N>& array) {
  return Bytes(array.begin(), array.end());
}

std::string hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::byte b : bytes) {
    out += kDigits[std::to_integer<unsigned>(b) >> 4];
    out += kDigits[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}

// Views a buffer as exactly N bytes. The size check records a failure but does not stop, so
// callers must make sure that N bytes are there. Nothing is copied: the buffer must outlive the
// span, which a temporary does only until the end of the full expression it appears in.
template <std::size_t N>
std::span<const std::byte, N> fixed(const Bytes& bytes) {
  EXPECT_EQ(bytes.size(), N);
  return std::span<const std::byte, N>(bytes.data(), N);
}

// ---- Hashes -------------------------------------------------------------------------------

TEST(HashTest, KnownAnswers) {
  const Bytes abc = from_text("abc");
  EXPECT_EQ(hex(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha512(abc)),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(hex(sha3_256(abc)), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  // An extendable-output function has no digest size of its own; the length of the span passed in
  // decides how much is written. The input here is empty.
  Bytes out(32);
  shake128({}, out);
  EXPECT_EQ(hex(out), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
  out.resize(64);
  shake256({}, out);
  EXPECT_EQ(hex(out),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
            "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

TEST(HashTest, IncrementalMatchesOneShotAndResetsAfterFinish) {
  const Bytes million(1'000'000, std::byte{'a'});
  Hasher hasher(HashFunction::sha256);
  // 4099 is 64 x 64 + 3, so the pieces drift across SHA-256's 64-byte blocks and exercise the
  // partial-block buffer. The last piece is shorter: after 243 full ones, 3943 bytes remain, hence
  // the min().
  for (std::size_t at = 0; at < million.size(); at += 4099) {
    hasher.update(std::span(million).subspan(at, std::min<std::size_t>(4099, million.size() - at)));
  }
  EXPECT_EQ(hex(hasher.finish<kSha256Size>()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // finish() leaves the hasher ready for the next message.
  hasher.update(from_text("ab")).update(from_text("c"));
  EXPECT_EQ(hasher.finish<kSha256Size>(), sha256(from_text("abc")));

  for (const HashFunction function : {HashFunction::sha512, HashFunction::sha3_256}) {
    Hasher split(function);
    // 1000 is not a multiple of either block size (128 bytes for SHA-512, 136 for SHA3-256), so
    // the second update starts in the middle of a block.
    split.update(std::span(million).first(1000)).update(std::span(million).subspan(1000));
    Bytes expected(digest_size(function));
    Hasher(function).update(million).finish(expected);
    Bytes got(digest_size(function));
    split.finish(got);
    EXPECT_EQ(got, expected);
  }
  Hasher shake(HashFunction::shake256);
  shake.update(std::span(million).first(7)).update(std::span(million).subspan(7, 93));
  // 200 bytes is more than the 136 that SHAKE256 yields per permutation, so finishing has to
  // squeeze a second time.
  Bytes got(200);
  Bytes expected(200);
  shake.finish(got);
  shake256(std::span(million).first(100), expected);
  EXPECT_EQ(got, expected);
}

// ---- HMAC and HKDF ------------------------------------------------------------------------

TEST(HmacTest, WycheproofSha512) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/hmac_sha512_test.json");
  int checked = 0;
  for (const auto& group : (*file)["testGroups"]) {
    // The file gives the tag size in bits: 256 means 32 bytes.
    const std::size_t tag_bytes = group["tagSize"].get<std::size_t>() / 8;
    for (const auto& test : group["tests"]) {
      const Bytes tag = hex_field(test["tag"]);
      const Sha512Digest mac = hmac_sha512(hex_field(test["key"]), hex_field(test["msg"]));
      // Tags may be truncated, so only the leading bytes of the full MAC are compared. The length
      // is checked first, as a tag of another length must not match on its prefix.
      const bool match = tag.size() == tag_bytes && std::equal(tag.begin(), tag.end(), mac.begin());
      // Works both ways: a valid tag must match and any other result must not.
      EXPECT_EQ(match, test["result"] == "valid") << "tcId " << test["tcId"];
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(HmacTest, IncrementalAndReusedKeyMatchOneShot) {
  const Bytes key = from_text("key");
  Hmac hmac(HashFunction::sha512, key);
  Sha512Digest first;
  hmac.update(from_text("The quick brown fox ")).update(from_text("jumps over the lazy dog"));
  // Finishing keeps the key, so the same object can take a new message below. If the first message
  // left anything behind, the second MAC would differ from the one-shot value.
  hmac.finish(first);
  EXPECT_EQ(first, hmac_sha512(key, from_text("The quick brown fox jumps over the lazy dog")));
  Sha512Digest second;
  hmac.update(from_text("again")).finish(second);
  EXPECT_EQ(second, hmac_sha512(key, from_text("again")));
  // RFC 4231 test case 2.
  EXPECT_EQ(hex(hmac_sha256(from_text("Jefe"), from_text("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// RFC 2202 and RFC 6070: the SHA-1 pieces WinZip AES is built from.
TEST(Sha1Test, HmacAndPbkdf2KnownAnswers) {
  std::array<std::byte, kSha1Size> mac{};
  Hmac(HashFunction::sha1, from_text("Jefe")).update(from_text("what do ya want for nothing?")).finish(mac);
  EXPECT_EQ(hex(mac), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  struct Case {
    std::string password;
    std::string salt;
    std::uint32_t iterations;
    std::size_t length;
    std::string derived;
  };
  // One and two iterations separate the first round from the chaining. The 25-byte case needs two
  // SHA-1 blocks of 20 bytes, with only 5 bytes taken from the second.
  const Case cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const auto& c : cases) {
    std::vector<std::byte> out(c.length);
    pbkdf2_sha1(from_text(c.password), from_text(c.salt), c.iterations, out);
    EXPECT_EQ(hex(out), c.derived) << c.iterations;
  }
}

// FIPS-197 appendix C, each key size, two blocks at once.
TEST(AesBlockCipherTest, Fips197KnownAnswers) {
  // The keys are 16, 24 and 32 bytes long; the key's length is all that tells the cipher which
  // variant to use.
  const std::pair<std::string, std::string> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& [key, expected] : cases) {
    // Encryption is done in place, so each case starts from a new buffer. It holds the same block
    // twice.
    auto blocks = from_hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    AesBlockCipher(from_hex(key)).encrypt_blocks(blocks);
    // Equal input blocks give equal output: the blocks are encrypted independently, with no
    // chaining between them.
    EXPECT_EQ(hex(blocks), expected + expected);
  }
}

TEST(HkdfTest, WycheproofSha512) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/hkdf_sha512_test.json");
  int checked = 0;
  for (const auto& group : (*file)["testGroups"]) {
    for (const auto& test : group["tests"]) {
      const Sha512Digest prk = hkdf_sha512_extract(hex_field(test["salt"]), hex_field(test["ikm"]));
      // Expansion fills the buffer it is given, so its size is the requested output length.
      Bytes okm(test["size"].get<std::size_t>());
      const Status status = hkdf_sha512_expand(prk, hex_field(test["info"]), okm);
      if (test["result"] == "valid") {
        ASSERT_TRUE(status.has_value()) << "tcId " << test["tcId"];
        EXPECT_EQ(okm, hex_field(test["okm"])) << "tcId " << test["tcId"];
      } else {
        // For the remaining vectors only the status is checked; the contents of the buffer after a
        // refusal are not.
        EXPECT_FALSE(status.has_value()) << "tcId " << test["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

// RFC 5869 appendix A, test cases 1 to 3 (SHA-256): the same code serves both hashes.
TEST(HkdfTest, Rfc5869Sha256) {
  // All fields are hex text, including the inputs, and are decoded just before use.
  struct Case {
    std::string ikm, salt, info, prk, okm;
  };
  // Hex of the consecutive byte values from the first bound up to but not including the second:
  // range(0, 13) is 00 to 0c, 13 bytes.
  auto range = [](int from, int to) {
    Bytes out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<std::byte>(i));
    return hex(out);
  };
  // 22 bytes of 0x0b, written as 44 hex digits.
  std::string ikm_b;
  for (int i = 0; i < 22; ++i) ikm_b += "0b";
  // The second case asks for 82 bytes, which takes three SHA-256 blocks with the last one cut to
  // 18. The third leaves salt and info empty, where HKDF uses a salt of 32 zero bytes.
  const Case cases[] = {
      {ikm_b, range(0, 13), range(0xf0, 0xfa),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0, 0x50), range(0x60, 0xb0), range(0xb0, 0x100),
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
       "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {ikm_b, "", "", "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    Sha256Digest prk;
    hkdf_extract(HashFunction::sha256, from_hex(c.salt), from_hex(c.ikm), prk);
    EXPECT_EQ(hex(prk), c.prk);
    // Two hex digits per byte, so the expected text also sets the requested length.
    Bytes okm(c.okm.size() / 2);
    ASSERT_TRUE(hkdf_expand(HashFunction::sha256, prk, from_hex(c.info), okm).has_value());
    EXPECT_EQ(hex(okm), c.okm);
  }
}

// HKDF-SHA-512 results pinned from an independent implementation:
//   openssl kdf -keylen N -kdfopt digest:SHA512 -kdfopt hexkey:.. -kdfopt hexsalt:.. -kdfopt hexinfo:.. HKDF
TEST(HkdfTest, Sha512MatchesOpenssl) {
  struct Case {
    std::string ikm, salt, info, okm;
  };
  std::string ikm_b;
  for (int i = 0; i < 22; ++i) ikm_b += "0b";
  const Case cases[] = {
      {ikm_b, "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c1481579338da362cb8d9f925d7cbcce0dff7"
       "098769cf15959867d571c1715450cb530137be3fb62f3cf32b84feba8f1eb1b563e20d9749b8640b8264c4b69b14"
       "ad5199115e1d609c"},
      {hex(from_text("kovra-master")), hex(from_text("0123456789abcdef")), hex(from_text("kovra/key/headermac")),
       "093bf1a24b3803df9bb4cc6abbd677e32ca27349c472381eb62ae54ca0bfc9690aa1bf34596842e39915aee231f0"
       "beb5a6893db0582726e9fa2a37150298dbdb"},
  };
  for (const Case& c : cases) {
    // Extract and expand are separate calls, and the pseudorandom key from the first is the key of
    // the second. Only the final output is pinned here, so an error in either step shows up in it.
    const Sha512Digest prk = hkdf_sha512_extract(from_hex(c.salt), from_hex(c.ikm));
    Bytes okm(c.okm.size() / 2);
    ASSERT_TRUE(hkdf_sha512_expand(prk, from_hex(c.info), okm).has_value());
    EXPECT_EQ(hex(okm), c.okm);
  }
}

TEST(HkdfTest, OutputLengthLimits) {
  const Sha512Digest prk = hkdf_sha512_extract({}, from_text("input"));
  // HKDF numbers its blocks with one byte, so it can give at most 255 of them: 255 x 64 = 16,320
  // bytes with SHA-512.
  Bytes longest(kHkdfSha512MaxOutput);
  EXPECT_TRUE(hkdf_sha512_expand(prk, {}, longest).has_value());
  // A longer output starts with the shorter one: each block only depends on the earlier ones.
  Bytes shorter(100);
  ASSERT_TRUE(hkdf_sha512_expand(prk, {}, shorter).has_value());
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longest.begin()));
  // Just outside the range on both sides: an empty output is refused as well as one byte too many.
  for (const std::size_t size : {std::size_t{0}, kHkdfSha512MaxOutput + 1}) {
    Bytes out(size);
    const Status status = hkdf_sha512_expand(prk, {}, out);
    ASSERT_FALSE(status.has_value());
    // Compares the whole error, message included, so a change of wording must be made here too.
    EXPECT_EQ(status.error(), CoreError::invalid_input("HKDF: zla dlugosc klucza"));
  }
}

// ---- Argon2id -----------------------------------------------------------------------------

TEST(Argon2idTest, Rfc9106VectorWithSecretAndAssociatedData) {
  const Bytes password(32, std::byte{0x01});
  const Bytes salt(16, std::byte{0x02});
  const Bytes secret(8, std::byte{0x03});
  const Bytes associated(12, std::byte{0x04});
  // Threading is only a way of running the lanes and must not alter the tag.
  for (const Argon2Threading threading : {Argon2Threading::parallel, Argon2Threading::sequential}) {
    Bytes tag(32);
    // The parameters are memory in KiB, passes and lanes. 32 KiB with 4 lanes is the smallest
    // memory Argon2 allows, 8 KiB per lane.
    ASSERT_TRUE(argon2id(password, salt, {32, 3, 4}, tag, secret, associated, threading));
    EXPECT_EQ(hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
  }
}

// Computed with the reference implementation's command-line tool (Debian package argon2),
// without secret or associated data, as archives and identity files use it.
TEST(Argon2idTest, ReferenceToolVectors) {
  struct Case {
    std::string password, salt;
    Argon2Params params;
    std::string tag;
  };
  // The shapes differ on purpose: several lanes and passes, one lane with much memory, and 8 lanes
  // at their minimum of 64 KiB.
  const Case cases[] = {
      {"correct horse battery staple",
       "0123456789abcdef0123456789abcdef",
       {1024, 3, 4},
       "8aa3b317a917e42378654cfb9c81d11630ae0a45fbc7095a9cedcd1ba00da244"
       "84d83a946966a69f5457fb3edaab5c82911886d9f298923b74376cd23f8ffd06"},
      {"password",
       "somesaltsomesalt",
       {65536, 2, 1},
       "fc33b78139231d34b71626bd6245c1d72efa190ad605c3d8166a72adcedfa2c2"},
      {"p",
       "saltsaltsaltsalt",
       {64, 1, 8},
       "0285c73dbb46e854d39aa7ee3f68200ac36dc7845c5617ce2b5aba2a4c700a08"
       "e41d21d92bf7a583845354de0fa32b36fbbe6150bb037cbe69df8c4a03b8d888"},
  };
  for (const Case& c : cases) {
    for (const Argon2Threading threading :
         {Argon2Threading::parallel, Argon2Threading::sequential}) {
      // Argon2 hashes the tag length along with the inputs, so a 32-byte tag is not the start of a
      // 64-byte one and the size must match the vector.
      Bytes tag(c.tag.size() / 2);
      ASSERT_TRUE(
          argon2id(from_text(c.password), from_text(c.salt), c.params, tag, {}, {}, threading));
      EXPECT_EQ(hex(tag), c.tag) << c.password;
    }
  }
}

TEST(Argon2idTest, ThreadedLanesMatchSequentialForOddShapes) {
  const Bytes password = from_text("pass");
  const Bytes salt(32, std::byte{7});
  // Argon2 rounds memory down to a multiple of 4 x lanes: 200 KiB with 3 lanes becomes 192, while
  // 520 with 5 lanes is already a multiple of 20. The single-lane case leaves nothing to run in
  // parallel.
  for (const Argon2Params params : {Argon2Params{200, 2, 3}, Argon2Params{520, 1, 5},
                                    Argon2Params{1024, 2, 16}, Argon2Params{64, 1, 1}}) {
    Bytes parallel(64);
    Bytes sequential(64);
    // Leaves the threading at its default; the next call asks for sequential explicitly.
    ASSERT_TRUE(argon2id(password, salt, params, parallel));
    ASSERT_TRUE(argon2id(password, salt, params, sequential, {}, {}, Argon2Threading::sequential));
    EXPECT_EQ(parallel, sequential) << params.memory_kib << "/" << params.lanes;
  }
}

// The two builds compute with different libraries, which differ on empty passwords and short
// salts: both are refused before either library sees them.
TEST(Argon2idTest, RefusedParametersGiveArgon2Error) {
  struct Case {
    std::string password;
    std::size_t salt_size;
    Argon2Params params;
  };
  // In order: no lanes, no passes, 63 KiB where 8 lanes need 64, an empty password, and salts of 7
  // and 0 bytes where 8 is the least.
  const Case cases[] = {
      {"x", 32, {64, 1, 0}},
      {"x", 32, {64, 0, 1}},
      {"x", 32, {63, 1, 8}},
      {"", 32, {64, 1, 1}},
      {"x", 7, {64, 1, 1}},
      {"x", 0, {64, 1, 1}},
  };
  for (const Case& c : cases) {
    Bytes out(64, std::byte{0xAA});
    const Status status = argon2id(from_text(c.password), Bytes(c.salt_size), c.params, out);
    ASSERT_FALSE(status.has_value()) << c.password << "/" << c.salt_size;
    EXPECT_EQ(status.error(), CoreError::invalid_input("Argon2id: Invalid value"));
  }
  // The shortest salt that is accepted, which pins the limit between 7 and 8 bytes.
  Bytes shortest_salt_tag(32);
  EXPECT_TRUE(argon2id(from_text("x"), Bytes(8), {64, 1, 1}, shortest_salt_tag));
}

// The library's block count wraps at 4 GiB: every size the stored parameters allow is either
// derived or refused before the library sees it, without asking for the memory.
TEST(Argon2idTest, MemoryTheLibraryCannotSizeIsRefusedBeforeIt) {
  // 4,194,304 KiB is 4096 MiB, the amount named in the message. The text is part of the comparison
  // below.
  const CoreError too_large = CoreError::unsupported(
      "ochrona hasła wymaga 4096 MiB pamięci Argon2id, a ten program obsługuje najwyżej 4095 MiB");
  struct Case {
    Argon2Params params;
    bool supported;
  };
  // Memory is judged after rounding down to 4 x lanes, and 4,194,304 blocks of 1 KiB are too many.
  // With 3 lanes the step is 12: 4,194,311 still rounds to 4,194,300 and passes, while 4,194,312
  // is itself a multiple and is refused.
  const Case cases[] = {
      {{4'194'304, 1, 1}, false},
      {{4'194'304, 3, 4}, false},
      {{4'194'304, 1, 64}, false},
      // Rounded down to a multiple of 4 x 3 lanes: 4,194,300 blocks.
      {{4'194'304, 1, 3}, true},
      {{4'194'303, 1, 1}, true},
      {{4'194'311, 1, 3}, true},
      {{4'194'312, 1, 3}, false},
      {{0xFFFF'FFFF, 1, 1}, false},
      {{64, 1, 1}, true},
  };
  for (const Case& c : cases) {
    const Status status = argon2id_memory_supported(c.params);
    EXPECT_EQ(status.has_value(), c.supported) << c.params.memory_kib << "/" << c.params.lanes;
    if (!c.supported) {
      EXPECT_EQ(status.error().kind(), ErrorKind::Unsupported);
    }
  }
  EXPECT_EQ(argon2id_memory_supported({4'194'304, 1, 1}).error(), too_large);
  Bytes out(64);
  // Deriving a key reports the same error as the check on its own, so a caller gets one message
  // whichever it calls first.
  EXPECT_EQ(argon2id(from_text("x"), Bytes(32), {4'194'304, 1, 1}, out).error(), too_large);
}

// ---- X25519 -------------------------------------------------------------------------------

TEST(X25519Test, Wycheproof) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/x25519_test.json");
  int checked = 0;
  for (const auto& group : (*file)["testGroups"]) {
    for (const auto& test : group["tests"]) {
      const Bytes priv = hex_field(test["private"]);
      const Bytes pub = hex_field(test["public"]);
      const Bytes shared = hex_field(test["shared"]);
      const std::string result = test["result"];
      // Keys of another length cannot be passed as 32-byte spans. Such a vector must not be marked
      // valid, and it is not counted.
      if (priv.size() != 32 || pub.size() != 32) {
        EXPECT_NE(result, "valid") << "tcId " << test["tcId"];
        continue;
      }
      const std::optional<X25519Key> got = x25519(fixed<32>(priv), fixed<32>(pub));
      // An empty expected secret counts as zero too, since all_of is true for an empty range.
      const bool zero =
          std::all_of(shared.begin(), shared.end(), [](std::byte b) { return b == std::byte{0}; });
      if (zero) {
        // An all-zero secret is always refused, whatever the vector allows.
        EXPECT_FALSE(got.has_value()) << "tcId " << test["tcId"];
      } else if (result == "valid") {
        ASSERT_TRUE(got.has_value()) << "tcId " << test["tcId"];
        EXPECT_EQ(as_bytes(*got), shared) << "tcId " << test["tcId"];
      } else if (result == "acceptable") {
        // Either outcome is allowed, but a secret that is returned must be the right one.
        EXPECT_TRUE(!got || as_bytes(*got) == shared) << "tcId " << test["tcId"];
      } else {
        EXPECT_TRUE(!got || as_bytes(*got) != shared) << "tcId " << test["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 400);
}

TEST(X25519Test, Rfc7748KeyAgreement) {
  // Not const, because clamping below overwrites it in place.
  Bytes alice = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const X25519Key alice_public = x25519_public_key(fixed<32>(alice));
  EXPECT_EQ(hex(alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const X25519Key bob_public = x25519_public_key(fixed<32>(bob));
  EXPECT_EQ(hex(bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // Each side combines its own private key with the other's public key; both must reach the same
  // secret.
  const auto shared_a = x25519(fixed<32>(alice), bob_public);
  const auto shared_b = x25519(fixed<32>(bob), alice_public);
  ASSERT_TRUE(shared_a && shared_b);
  EXPECT_EQ(hex(*shared_a), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(*shared_a, *shared_b);

  // Clamping changes the stored bytes, never the key's meaning.
  const X25519Key before = x25519_public_key(fixed<32>(alice));
  x25519_clamp(std::span<std::byte, 32>(alice.data(), 32));
  // Clamping clears the low three bits of the first byte (0x77 becomes 0x70), and in the last byte
  // clears the top bit and sets the next (0x2a becomes 0x6a).
  EXPECT_EQ(alice[0] & std::byte{7}, std::byte{0});
  EXPECT_EQ(alice[31] & std::byte{0xC0}, std::byte{0x40});
  // The key is clamped during the computation anyway, so clamping it beforehand gives the same
  // public key.
  EXPECT_EQ(x25519_public_key(fixed<32>(alice)), before);
}

TEST(X25519Test, LowOrderPeerKeysGiveNoSecret) {
  const Bytes priv = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  // These points have small order, and a clamped private key is a multiple of 8, so the product is
  // the zero value whatever the key. That would be a secret anyone could predict.
  Bytes peer(32);  // u = 0
  EXPECT_FALSE(x25519(fixed<32>(priv), fixed<32>(peer)).has_value());
  peer[0] = std::byte{1};  // u = 1
  EXPECT_FALSE(x25519(fixed<32>(priv), fixed<32>(peer)).has_value());
}

// ---- Ed25519 ------------------------------------------------------------------------------

TEST(Ed25519Test, Rfc8032KeysAndSignatures) {
  struct Case {
    std::string seed, public_key, message, signature;
  };
  // The first message is empty and the second is the single byte 0x72.
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    const Bytes seed = from_hex(c.seed);
    const Bytes message = from_hex(c.message);
    const Ed25519PublicKey public_key = ed25519_public_key(fixed<32>(seed));
    EXPECT_EQ(hex(public_key), c.public_key);
    // Ed25519 signing uses no randomness, so the signature itself can be compared, not just
    // verified.
    const Ed25519Signature signature = ed25519_sign(fixed<32>(seed), message);
    EXPECT_EQ(hex(signature), c.signature);
    EXPECT_TRUE(ed25519_verify(public_key, message, signature));
  }
}

TEST(Ed25519Test, Wycheproof) {
  KOVRA_LOAD_VECTORS(file, "wycheproof/ed25519_test.json");
  int checked = 0;
  for (const auto& group : (*file)["testGroups"]) {
    const Bytes public_key = hex_field(group["publicKey"]["pk"]);
    for (const auto& test : group["tests"]) {
      const Bytes signature = hex_field(test["sig"]);
      // The length is tested first and && stops there, so fixed<64>() sees only signatures of the
      // right size. Another length counts as not verified.
      const bool verified =
          signature.size() == kEd25519SignatureSize &&
          ed25519_verify(fixed<32>(public_key), hex_field(test["msg"]), fixed<64>(signature));
      if (test["result"] != "acceptable") {
        EXPECT_EQ(verified, test["result"] == "valid") << "tcId " << test["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(Ed25519Test, PointValidityAndTamperedInputs) {
  const Bytes seed(32, std::byte{0x42});
  const Ed25519PublicKey public_key = ed25519_public_key(fixed<32>(seed));
  EXPECT_TRUE(ed25519_public_key_valid(public_key));
  struct Encoding {
    const char* hex;
    bool valid;
  };
  // The 32 bytes are y in little-endian order, with the sign of x in the top bit of the last byte.
  // That is why the final two entries differ only in 1a and 9a.
  const Encoding encodings[] = {
      // y = 2 has no x on the curve.
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
      // y = 1 is the neutral point (x = 0); with the sign bit set it is no encoding at all.
      {"0100000000000000000000000000000000000000000000000000000000000000", true},
      {"0100000000000000000000000000000000000000000000000000000000000080", false},
      // y = p and y = p + 1: not reduced.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // RFC 8032 test 1's key, and the same with the other sign of x.
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707519a", true},
  };
  for (const Encoding& encoding : encodings) {
    EXPECT_EQ(ed25519_public_key_valid(fixed<32>(from_hex(encoding.hex))), encoding.valid)
        << encoding.hex;
  }
  // Depends on the order of the table: the first entry has to stay one that is not a point.
  const Bytes not_a_point = from_hex(encodings[0].hex);

  const Bytes message = from_text("manifest digest");
  Ed25519Signature signature = ed25519_sign(fixed<32>(seed), message);
  EXPECT_FALSE(ed25519_verify(fixed<32>(not_a_point), message, signature));
  EXPECT_FALSE(ed25519_verify(public_key, from_text("manifest digesT"), signature));
  // Byte 40 lies in the second half of the signature, the scalar, so the point in the first 32
  // bytes is left intact.
  signature[40] ^= std::byte{1};
  EXPECT_FALSE(ed25519_verify(public_key, message, signature));
}

TEST(WipeTest, WipeAndConstantTimeCompare) {
  Bytes secret = from_text("secret bytes");
  wipe(secret);
  EXPECT_TRUE(
      std::all_of(secret.begin(), secret.end(), [](std::byte b) { return b == std::byte{0}; }));
  EXPECT_TRUE(constant_time_equal(from_text("abc"), from_text("abc")));
  EXPECT_FALSE(constant_time_equal(from_text("abc"), from_text("abd")));
  // Inputs of different length compare as unequal, even though one is the start of the other.
  EXPECT_FALSE(constant_time_equal(from_text("abc"), from_text("ab")));
}

// The CBC-AES256 decryption example of NIST SP 800-38A (F.2.6), decrypted in one call and in
// pieces of one block: the chaining value carries over between calls.
TEST(Aes256CbcTest, DecryptsTheNistExampleWholeAndInPieces) {
  const auto key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const auto iv = from_hex("000102030405060708090a0b0c0d0e0f");
  const auto cipher = from_hex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
  const auto plain = from_hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  // The first pass hands over all 64 bytes, the second 16 at a time. Each size must divide 64, or
  // the last subspan would run past the end.
  for (const std::size_t piece : {cipher.size(), kAesBlockSize}) {
    SCOPED_TRACE(piece);
    // Decryption overwrites its input, so each pass works on a copy.
    auto data = cipher;
    // A new object for each pass, because the chaining value must start from the IV again.
    Aes256CbcDecryptor decryptor(std::span<const std::byte, kAes256KeySize>(key.data(), kAes256KeySize),
                                 std::span<const std::byte, kAesBlockSize>(iv.data(), kAesBlockSize));
    for (std::size_t at = 0; at < data.size(); at += piece) decryptor.decrypt(std::span(data).subspan(at, piece));
    EXPECT_EQ(data, plain);
  }
}

}  // namespace
}  // namespace kovra
