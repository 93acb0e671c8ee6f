/*
 * Checks the ML-KEM-768 functions against ACVP and Wycheproof vector files, then against keys
 * built from a fixed byte pattern. The small wrappers turn hex fields into bytes, call the key
 * generation, encapsulation or decapsulation under test, and hand back values that can be compared
 * as hex text. The vector tests walk groups and tests in a JSON document and count what they ran,
 * so a file with no usable cases fails instead of passing unnoticed. The last two tests cover what
 * fixed vectors do not: fresh randomness, implicit rejection of altered ciphertexts, and the
 * clearing of the shared secret after a refusal.
 */
#include "core/crypto/mlkem.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using Json = nlohmann::json;
using testing::Bytes;
using testing::from_hex;

// A missing field or one that is not a string throws from the JSON library and fails the test, so
// a misspelt name is never compared as empty bytes.
Bytes field(const Json& test, const char* name) { return from_hex(test.at(name).get<std::string>()); }

// Writes the high four bits first in lower-case digits: 0xD0 becomes "d0". Expected values
// therefore go through lower() before they are compared.
std::string to_hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::byte b : bytes) {
    hex += kDigits[std::to_integer<unsigned>(b) >> 4];
    hex += kDigits[std::to_integer<unsigned>(b) & 15];
  }
  return hex;
}

// The arrays start uninitialised; keygen() has them filled before anyone reads them.
struct KeyPair {
  std::array<std::byte, kMlkem768EncapsKeySize> ek;
  std::array<std::byte, kMlkem768DecapsKeySize> dk;
};

// Takes spans of run-time length and narrows them to the fixed sizes the library wants. Both must
// hold at least kMlkem768SeedHalfSize bytes, because first<N>() on a shorter span is undefined;
// extra bytes are ignored.
KeyPair keygen(std::span<const std::byte> d, std::span<const std::byte> z) {
  KeyPair keys;
  mlkem768_keygen_from_seed(d.first<kMlkem768SeedHalfSize>(), z.first<kMlkem768SeedHalfSize>(),
                            keys.ek, keys.dk);
  return keys;
}

// Splits a joined seed with d in front and z behind it. Swapping the halves would still run but
// give different keys. Callers check the total length first.
KeyPair keygen_from_seed(std::span<const std::byte> seed) {
  return keygen(seed.first(kMlkem768SeedHalfSize), seed.subspan(kMlkem768SeedHalfSize));
}

struct Encapsulation {
  Status status;
  std::array<std::byte, kMlkem768CiphertextSize> ciphertext{};
  std::array<std::byte, kMlkem768SharedSecretSize> shared_secret{};
};

// Passing m fixes the randomness, so the output can be compared with a vector. The overload
// without m, used in the round-trip test, gives a different result on each call.
Encapsulation encaps(std::span<const std::byte> ek, std::span<const std::byte> m) {
  Encapsulation out;
  out.status = mlkem768_encaps(ek, m.first<kMlkem768MessageSize>(), out.ciphertext,
                               out.shared_secret);
  return out;
}

// Returns the key as hex, or passes the library's error on. A result holding an error is unequal
// to any expected string, so callers can compare directly without testing for success first.
Result<std::string> decaps(std::span<const std::byte> dk, std::span<const std::byte> c) {
  std::array<std::byte, kMlkem768SharedSecretSize> shared_secret;
  auto status = mlkem768_decaps(dk, c, shared_secret);
  if (!status) return std::unexpected(status.error());
  return to_hex(shared_secret);
}

std::string lower(std::string hex) {
  for (auto& c : hex)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return hex;
}

TEST(MlkemAcvpTest, KeyGenFromSeed) {
  KOVRA_LOAD_VECTORS(doc, "mlkem-acvp/keygen-768.json");
  int count = 0;
  for (const auto& group : doc->at("testGroups")) {
    // Stops at a group for another parameter set, whose keys would have other sizes than the
    // arrays above.
    ASSERT_EQ(group.at("parameterSet"), "ML-KEM-768");
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const auto keys = keygen(field(test, "d"), field(test, "z"));
      EXPECT_EQ(to_hex(keys.ek), lower(test.at("ek")));
      EXPECT_EQ(to_hex(keys.dk), lower(test.at("dk")));
      ++count;
    }
  }
  EXPECT_GT(count, 0);
}

TEST(MlkemAcvpTest, EncapsulationDecapsulationAndKeyChecks) {
  KOVRA_LOAD_VECTORS(doc, "mlkem-acvp/encapdecap-768.json");
  int count = 0;
  for (const auto& group : doc->at("testGroups")) {
    ASSERT_EQ(group.at("parameterSet"), "ML-KEM-768");
    const auto function = group.at("function").get<std::string>();
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE(function + " tcId " + std::to_string(test.at("tcId").get<int>()));
      ++count;
      if (function == "encapsulation") {
        const auto out = encaps(field(test, "ek"), field(test, "m"));
        ASSERT_TRUE(out.status.has_value());
        EXPECT_EQ(to_hex(out.ciphertext), lower(test.at("c")));
        EXPECT_EQ(to_hex(out.shared_secret), lower(test.at("k")));
        // Decapsulates the ciphertext just produced, not the one in the file, so this closes the
        // round trip within one test.
        EXPECT_EQ(decaps(field(test, "dk"), out.ciphertext), lower(test.at("k")));
      } else if (function == "decapsulation") {
        // Includes modified ciphertexts, whose expected key is the implicit-rejection key.
        EXPECT_EQ(decaps(field(test, "dk"), field(test, "c")), lower(test.at("k")));
        // Only some tests carry the seed halves; where they do, the stored decapsulation key must
        // also follow from them.
        if (test.contains("d")) {
          EXPECT_EQ(to_hex(keygen(field(test, "d"), field(test, "z")).dk), lower(test.at("dk")));
        }
      } else if (function == "decapsulationKeyCheck") {
        EXPECT_EQ(mlkem768_check_decapsulation_key(field(test, "dk")).has_value(),
                  test.at("testPassed").get<bool>());
      } else if (function == "encapsulationKeyCheck") {
        const bool passes = test.at("testPassed").get<bool>();
        EXPECT_EQ(mlkem768_check_encapsulation_key(field(test, "ek")).has_value(), passes);
        // Encapsulation has to refuse exactly the keys that the separate check refuses. The
        // message is all zero bytes because only the status matters here.
        EXPECT_EQ(encaps(field(test, "ek"), Bytes(kMlkem768MessageSize)).status.has_value(),
                  passes);
      } else {
        // A group kind without a branch fails the test, so new kinds in an updated file are not
        // skipped silently.
        ADD_FAILURE() << "unknown test group function " << function;
      }
    }
  }
  EXPECT_GT(count, 0);
}

// Wycheproof results: "valid" must succeed with the given output, "invalid" must be refused,
// "acceptable" may go either way but must give the given output when it succeeds.
void expect_outcome(const Json& test, bool succeeded) {
  const auto result = test.at("result").get<std::string>();
  if (result == "valid") {
    EXPECT_TRUE(succeeded);
  } else if (result == "invalid") {
    EXPECT_FALSE(succeeded);
  }
}

TEST(MlkemWycheproofTest, KeyGenFromSeed) {
  KOVRA_LOAD_VECTORS(doc, "wycheproof/mlkem_768_keygen_seed_test.json");
  int count = 0;
  for (const auto& group : doc->at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const auto seed = field(test, "seed");
      // Seeds of another length cannot be passed: the halves are fixed-size spans.
      expect_outcome(test, seed.size() == kMlkem768SeedSize);
      // A wrong length has already been judged above as a refusal, and keygen_from_seed() cannot
      // take it, so the test moves on without counting it.
      if (seed.size() != kMlkem768SeedSize) continue;
      const auto keys = keygen_from_seed(seed);
      EXPECT_EQ(to_hex(keys.ek), lower(test.at("ek")));
      EXPECT_EQ(to_hex(keys.dk), lower(test.at("dk")));
      ++count;
    }
  }
  EXPECT_GT(count, 0);
}

TEST(MlkemWycheproofTest, Encapsulation) {
  KOVRA_LOAD_VECTORS(doc, "wycheproof/mlkem_768_encaps_test.json");
  int count = 0;
  for (const auto& group : doc->at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const auto m = field(test, "m");
      // encaps() reads exactly this many bytes from m: a shorter one would be read past its end
      // and a longer one cut.
      ASSERT_EQ(m.size(), kMlkem768MessageSize);
      const auto out = encaps(field(test, "ek"), m);
      expect_outcome(test, out.status.has_value());
      if (out.status) {
        EXPECT_EQ(to_hex(out.ciphertext), lower(test.at("c")));
        EXPECT_EQ(to_hex(out.shared_secret), lower(test.at("K")));
      } else {
        EXPECT_EQ(out.status.error().kind(), ErrorKind::Corrupted);
        // A refused key must leave no secret behind. The array starts at zero in Encapsulation;
        // the malformed-input test below starts from 0xAA instead, to show the clearing itself.
        EXPECT_EQ(out.shared_secret, decltype(out.shared_secret){});
      }
      ++count;
    }
  }
  EXPECT_GT(count, 0);
}

TEST(MlkemWycheproofTest, Decapsulation) {
  KOVRA_LOAD_VECTORS(doc, "wycheproof/mlkem_768_test.json");
  int count = 0;
  for (const auto& group : doc->at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      ++count;
      const auto seed = field(test, "seed");
      if (seed.size() != kMlkem768SeedSize) {
        // No key can be made from such a seed, which counts as a refusal: a vector marked "valid"
        // would fail here.
        expect_outcome(test, false);
        continue;
      }
      const auto keys = keygen_from_seed(seed);
      // The encapsulation key is optional in this file and may also be present but empty.
      if (test.contains("ek") && !test.at("ek").get<std::string>().empty()) {
        EXPECT_EQ(to_hex(keys.ek), lower(test.at("ek")));
      }
      const auto shared_secret = decaps(keys.dk, field(test, "c"));
      expect_outcome(test, shared_secret.has_value());
      if (shared_secret) {
        EXPECT_EQ(*shared_secret, lower(test.at("K")));
      } else {
        EXPECT_EQ(shared_secret.error().kind(), ErrorKind::Corrupted);
      }
    }
  }
  EXPECT_GT(count, 0);
}

// The checks below need no published vectors.

Bytes pattern(std::size_t size, unsigned seed) {
  // Repeatable filler: seed 1 gives 1, 132, 7 (263 & 0xFF), and so on. Two seeds that differ
  // modulo 256 differ at every position.
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 131 + seed) & 0xFF);
  return bytes;
}

TEST(MlkemTest, RandomEncapsulationRoundTripsAndTamperingIsRejectedImplicitly) {
  const auto keys = keygen(pattern(32, 1), pattern(32, 2));
  std::array<std::byte, kMlkem768CiphertextSize> c1, c2;
  std::array<std::byte, kMlkem768SharedSecretSize> k1, k2;
  ASSERT_TRUE(mlkem768_encaps(keys.ek, c1, k1).has_value());
  ASSERT_TRUE(mlkem768_encaps(keys.ek, c2, k2).has_value());
  // Same key, two calls: equal outputs would mean the randomness was reused.
  EXPECT_NE(c1, c2);
  EXPECT_NE(k1, k2);
  EXPECT_EQ(decaps(keys.dk, c1), to_hex(k1));
  EXPECT_EQ(decaps(keys.dk, c2), to_hex(k2));

  // A changed ciphertext decapsulates without an error to a key unrelated to the real one,
  // the same every time (it is derived from z and the ciphertext).
  for (const std::size_t pos : {std::size_t{0}, std::size_t{1000}, kMlkem768CiphertextSize - 1}) {
    auto tampered = c1;
    // One flipped bit is enough. With 960 bytes for the vector part of the ciphertext, position 0
    // lies in that part, and 1000 and the last byte in the part after it.
    tampered[pos] ^= std::byte{0x01};
    const auto rejected = decaps(keys.dk, tampered);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_NE(*rejected, to_hex(k1));
    EXPECT_EQ(decaps(keys.dk, tampered), rejected);
  }
  // Another key's z gives another rejection key for the same ciphertext.
  auto other_z = keygen(pattern(32, 1), pattern(32, 3));
  auto tampered = c1;
  tampered[5] ^= std::byte{0x80};
  // Both keys share d and differ only in z, so the difference must come from z.
  EXPECT_NE(decaps(keys.dk, tampered), decaps(other_z.dk, tampered));
}

TEST(MlkemTest, MalformedInputsAreRefusedAndLeaveNoSharedSecret) {
  const auto keys = keygen(pattern(32, 7), pattern(32, 8));
  // Copies into vectors, since the cases below also need keys that are one byte too short or too
  // long.
  const Bytes ek(keys.ek.begin(), keys.ek.end());
  const Bytes dk(keys.dk.begin(), keys.dk.end());
  std::array<std::byte, kMlkem768CiphertextSize> c{};
  std::array<std::byte, kMlkem768SharedSecretSize> k{};
  ASSERT_TRUE(mlkem768_encaps(ek, c, k).has_value());

  auto high_coefficient = ek;  // first 12-bit coefficient 0xFFF
  // Coefficients are packed low bits first: byte 0 and the low half of byte 1 form the first one,
  // here 4095, above the largest allowed value of 3328.
  high_coefficient[0] = std::byte{0xFF};
  high_coefficient[1] |= std::byte{0x0F};
  auto last_coefficient_q = ek;  // last coefficient of the third polynomial exactly q (0xD01)
  // The last coefficient is the high half of byte 1150 plus byte 1151 shifted left by four: 0x1 +
  // 0xD00 = 0xD01 = 3329. The low half of byte 1150 belongs to the coefficient before it and is
  // kept.
  last_coefficient_q[1150] = (last_coefficient_q[1150] & std::byte{0x0F}) | std::byte{0x10};
  last_coefficient_q[1151] = std::byte{0xD0};
  auto bad_hash = dk;
  // The key holds 1152 secret bytes, the 1184-byte encapsulation key, its hash and then z, so 2336
  // is the first byte of the hash.
  bad_hash[2336] ^= std::byte{1};
  auto bad_embedded_key = dk;
  // Changes the embedded encapsulation key instead, so the untouched hash no longer matches it.
  bad_embedded_key[1152 + 17] ^= std::byte{1};

  const Bytes short_ek(ek.begin(), ek.end() - 1);
  Bytes long_ek = ek;
  long_ek.push_back(std::byte{0});
  for (const auto& bad_ek : {short_ek, long_ek, high_coefficient, last_coefficient_q}) {
    EXPECT_FALSE(mlkem768_check_encapsulation_key(bad_ek).has_value());
    std::array<std::byte, kMlkem768SharedSecretSize> out;
    // Starts from a non-zero fill, so the zero check below passes only if the failing call cleared
    // the buffer.
    out.fill(std::byte{0xAA});
    const auto status = mlkem768_encaps(bad_ek, c, out);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(out, decltype(out){});
  }

  const Bytes short_dk(dk.begin(), dk.end() - 1);
  // The refused calls above also had c as their output buffer, so the cases below rely only on its
  // length, not on its being a real ciphertext.
  const Bytes good_c(c.begin(), c.end());
  const Bytes short_c(c.begin(), c.end() - 1);
  Bytes long_c = good_c;
  long_c.push_back(std::byte{0});
  // Holds references, so the buffers listed in the loop must outlive it.
  struct Case {
    const Bytes& dk;
    const Bytes& c;
  };
  for (const auto& [bad_dk, bad_c] : {Case{short_dk, good_c}, Case{bad_hash, good_c},
                                      Case{bad_embedded_key, good_c}, Case{dk, short_c},
                                      Case{dk, long_c}, Case{dk, Bytes{}}}) {
    std::array<std::byte, kMlkem768SharedSecretSize> out;
    out.fill(std::byte{0xAA});
    const auto status = mlkem768_decaps(bad_dk, bad_c, out);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(out, decltype(out){});
  }
  EXPECT_FALSE(mlkem768_check_decapsulation_key(bad_hash).has_value());
  // The unchanged keys pass, which ties the refusals above to the changes made.
  EXPECT_TRUE(mlkem768_check_decapsulation_key(dk).has_value());
  EXPECT_TRUE(mlkem768_check_encapsulation_key(ek).has_value());
}

}  // namespace
}  // namespace kovra
