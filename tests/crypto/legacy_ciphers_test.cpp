// Known answers for the pieces the older PDF encryption is built from: MD5 (RFC 1321), RC4 (the
// 40-bit key of RFC 6229 and the widely published "Secret"/"Attack at dawn" pair, and back) and
// AES-128-CBC decryption (SP 800-38A F.2.2, two blocks chained), with the encryptor as its
// counterpart.
#include "core/crypto/legacy_ciphers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::from_hex;
using testing::from_text;

TEST(LegacyCiphersTest, KnownAnswers) {
  std::array<std::byte, kMd5Size> digest{};
  md5({from_text("a"), from_text("bc")}, digest);
  EXPECT_EQ(testing::Bytes(digest.begin(), digest.end()), from_hex("900150983cd24fb0d6963f7d28e17f72"));
  struct Rc4Case {
    testing::Bytes key;
    testing::Bytes plain;
    std::string cipher;
  };
  const Rc4Case rc4_cases[] = {
      {from_hex("0102030405"), testing::Bytes(16), "b2396305f03dc027ccc3524a0a1118a8"},
      {from_text("Secret"), from_text("Attack at dawn"), "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& c : rc4_cases) {
    auto data = c.plain;
    rc4_crypt(c.key, data);
    EXPECT_EQ(data, from_hex(c.cipher)) << c.cipher;
    rc4_crypt(c.key, data);
    EXPECT_EQ(data, c.plain) << c.cipher;
  }
  const auto key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = from_hex("000102030405060708090a0b0c0d0e0f");
  const auto plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  auto data = from_hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  const std::span<const std::byte, kAes128KeySize> key_span(key.data(), kAes128KeySize);
  const std::span<const std::byte, kAesBlockSize> iv_span(iv.data(), kAesBlockSize);
  aes128_cbc_decrypt(key_span, iv_span, data);
  EXPECT_EQ(data, plain);
  aes128_cbc_encrypt(key_span, iv_span, data);
  aes128_cbc_decrypt(key_span, iv_span, data);
  EXPECT_EQ(data, plain);
}

}  // namespace
}  // namespace kovra
