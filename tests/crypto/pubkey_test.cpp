/*
 * Pins the byte layout of a public key file, the refusals of its parser, the rule for identity
 * names and the fingerprint shown to people. Most tests encode a sample key, compare the image
 * with literal offsets or damage one field, and expect a given error. The layout they share is 8
 * bytes of magic, a 2-byte version, a 2-byte name length, the name, then 32, 1184 and 32 key
 * bytes, so offsets after the name shift with its length in bytes.
 */
#include "core/crypto/pubkey.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/labels.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

const std::string kGeneric = "to nie jest klucz publiczny Kovra (.kvpub) albo jest uszkodzony";
const std::string kNameRule = "nazwa tożsamości: 1-200 bajtów, bez znaków sterujących";

PublicKey sample_key(std::string_view name = "Anna Nowak", std::uint8_t seed = 1) {
  return testing::test_identity_keys(name, seed).public_key;
}

void expect_error(const Result<PublicKey>& result, ErrorKind kind, const std::string& detail) {
  // On an unexpected success this assertion leaves the helper before error() is read; the calling
  // test itself goes on.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().detail(), detail);
}

// The file image of a key whose name bytes are given as they are, bypassing the name rule.
Bytes image_with_name(std::string_view name) {
  PublicKey key = sample_key();
  Bytes image = encode_public_key_file(key);
  Bytes out;
  out.reserve(image.size() + name.size());
  // Magic and version are kept as they are. The old length and name are skipped below: with the
  // 10-byte sample name, the keys start at 12 + 10 = 22.
  append_bytes(out, std::span(image).first(10));
  append_le(out, static_cast<std::uint16_t>(name.size()));
  append_bytes(out, name);
  append_bytes(out, std::span(image).subspan(12 + key.name.size()));
  return out;
}

TEST(PublicKeyFile, RoundTripsByteExactly) {
  for (const std::string_view name : {"A", "Anna Nowak", "  spaces kept  ", "Żółć gęślą"}) {
    const PublicKey key = sample_key(name);
    const Bytes image = encode_public_key_file(key);
    // The fixed parts are 8 + 2 + 2 + 32 + 1184 + 32 = 1260. The name counts in UTF-8 bytes: the
    // last one has 10 characters but 17 bytes, giving 1277.
    ASSERT_EQ(image.size(), 1260 + name.size());
    EXPECT_EQ(bytes_text(std::span(image).first(8)), std::string_view("KVPUB\x1a\r\n", 8));
    EXPECT_EQ(image[8], std::byte{1});
    EXPECT_EQ(image[9], std::byte{0});
    EXPECT_EQ(Bytes(image.begin() + 10, image.end()), encode_public_key_body(key));

    const auto parsed = parse_public_key_file(image);
    ASSERT_TRUE(parsed.has_value()) << name;
    EXPECT_EQ(*parsed, key);
    EXPECT_EQ(encode_public_key_file(*parsed), image);
  }
}

TEST(PublicKeyFile, BodyFieldsSitAtTheirOffsets) {
  const PublicKey key = sample_key("Jan");
  const Bytes body = encode_public_key_body(key);
  // 2 + 3 + 32 + 1184 + 32 = 1253. The name length comes first, low byte first, so with a 3-byte
  // name the keys begin at 5, 37 and 1221.
  ASSERT_EQ(body.size(), 1253U);
  EXPECT_EQ(body[0], std::byte{3});
  EXPECT_EQ(body[1], std::byte{0});
  EXPECT_EQ(bytes_text(std::span(body).subspan(2, 3)), "Jan");
  EXPECT_TRUE(std::ranges::equal(std::span(body).subspan(5, 32), key.x25519));
  EXPECT_TRUE(std::ranges::equal(std::span(body).subspan(37, 1184), key.mlkem));
  EXPECT_TRUE(std::ranges::equal(std::span(body).subspan(1221, 32), key.ed25519));
}

TEST(PublicKeyFile, RefusesWrongLengthsMagicAndVersion) {
  const Bytes image = encode_public_key_file(sample_key());

  Bytes longer = image;
  longer.push_back(std::byte{0});
  expect_error(parse_public_key_file(longer), ErrorKind::Corrupted, kGeneric);
  Bytes newline = image;
  newline.push_back(std::byte{'\n'});
  expect_error(parse_public_key_file(newline), ErrorKind::Corrupted, kGeneric);
  expect_error(parse_public_key_file(std::span(image).first(image.size() - 1)), ErrorKind::Corrupted, kGeneric);
  // 11 bytes end in the middle of the name length, so the size must be checked before that field
  // is read.
  expect_error(parse_public_key_file(std::span(image).first(11)), ErrorKind::Corrupted, kGeneric);
  expect_error(parse_public_key_file({}), ErrorKind::Corrupted, kGeneric);

  Bytes magic = image;
  magic[0] = std::byte{'k'};
  expect_error(parse_public_key_file(magic), ErrorKind::Corrupted, kGeneric);

  Bytes version = image;
  // Byte 8 is the low half of the version. An unknown version has its own error kind and carries
  // the number, which tells it apart from a damaged file.
  version[8] = std::byte{2};
  const auto refused = parse_public_key_file(version);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedVersion);
  EXPECT_EQ(refused.error().version(), 2);
}

TEST(PublicKeyFile, RefusesNamesThatBreakTheRule) {
  EXPECT_TRUE(parse_public_key_file(image_with_name(std::string(200, 'x'))).has_value());
  // One byte over the limit, blank names, invisible and direction characters, control characters
  // and invalid UTF-8. The explicit length 5 keeps the bytes from the NUL on, which a plain
  // literal would lose.
  const std::string bad_names[] = {
      std::string(201, 'x'), "", "   ", "\t\u3000 ", "left\u200Emark", "zero\u200Bwidth", "bidi\u202Eoverride",
      "isolate\u2066x", "tab\tinside", "del\x7f", "c1\u0085", std::string("nul\0x", 5), "bad\xff utf8"};
  for (const std::string& name : bad_names) {
    // Inside a file a bad name counts as corruption, while check_identity_name reports it as
    // invalid input.
    expect_error(parse_public_key_file(image_with_name(name)), ErrorKind::Corrupted, kGeneric);
  }
}

TEST(IdentityName, RuleAcceptsAndRefuses) {
  for (const std::string_view good : {"a", " padded ", "Żaneta Ćwik", "名前", "x\u00A0y"}) {
    EXPECT_TRUE(check_identity_name(good).has_value()) << good;
  }
  EXPECT_TRUE(check_identity_name(std::string(200, 'z')).has_value());
  for (const std::string& bad : {std::string(201, 'z'), std::string(), std::string("  \u2003 "),
                                 std::string("a\u200Fb"), std::string("a\nb"), std::string("a\u2069")}) {
    const auto checked = check_identity_name(bad);
    ASSERT_FALSE(checked.has_value()) << bad;
    EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(checked.error().detail(), kNameRule);
  }
}

TEST(PublicKeyFile, RefusesBadKeys) {
  const PublicKey key = sample_key();
  const std::size_t name = key.name.size();

  // First coefficient 0xFFF (at least the modulus).
  Bytes mlkem = encode_public_key_file(key);
  // The ML-KEM key starts at 12 + name + 32 = 44 + name. Coefficients are packed in 12 bits, so
  // the first takes this byte and the low half of the next; the OR leaves the high half, which
  // belongs to the second coefficient. 0xFFF is 4095, above the modulus 3329.
  mlkem[44 + name] = std::byte{0xFF};
  mlkem[45 + name] |= std::byte{0x0F};
  expect_error(parse_public_key_file(mlkem), ErrorKind::Corrupted, "niepoprawny klucz ML-KEM");

  Bytes zero_x25519 = encode_public_key_file(key);
  std::fill_n(zero_x25519.begin() + 12 + static_cast<std::ptrdiff_t>(name), 32, std::byte{0});
  expect_error(parse_public_key_file(zero_x25519), ErrorKind::Corrupted, kGeneric);

  // A y coordinate with no point on the curve.
  Ed25519PublicKey not_a_point{};
  // Ed25519 stores y low byte first, so a small y fits in byte 0. The search stops at the first
  // encoding the validity check refuses.
  for (int y = 2; ed25519_public_key_valid(not_a_point); ++y) not_a_point[0] = static_cast<std::byte>(y);
  Bytes bad_ed25519 = encode_public_key_file(key);
  // The Ed25519 key comes last, at 12 + name + 32 + 1184 = 1228 + name.
  std::ranges::copy(not_a_point, bad_ed25519.begin() + 1228 + static_cast<std::ptrdiff_t>(name));
  expect_error(parse_public_key_file(bad_ed25519), ErrorKind::Corrupted, kGeneric);
}

TEST(MlkemPublicKey, CheckNamesLengthAndRange) {
  const PublicKey key = sample_key();
  EXPECT_TRUE(check_mlkem_public_key(key.mlkem).has_value());
  const auto shorter = check_mlkem_public_key(std::span(key.mlkem).first(1183));
  ASSERT_FALSE(shorter.has_value());
  EXPECT_EQ(shorter.error().detail(), "klucz ML-KEM ma zla dlugosc");
  MlkemPublicKey bad = key.mlkem;
  bad[0] = std::byte{0xFF};
  bad[1] |= std::byte{0x0F};
  const auto out_of_range = check_mlkem_public_key(bad);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().detail(), "niepoprawny klucz ML-KEM");
}

TEST(Fingerprint, IsTheLabelledHashOfTheBody) {
  const PublicKey key = sample_key();
  Hasher hash(HashFunction::sha256);
  // The length 20 is given because the label ends in a NUL byte, which a view made from the bare
  // literal would drop, changing the hash.
  hash.update(bytes_of(std::string_view("kovra/fingerprint/1\0", 20))).update(encode_public_key_body(key));
  EXPECT_EQ(public_key_fingerprint(key), hash.finish<32>());

  PublicKey renamed = key;
  // The name is part of the hashed body, so one trailing space changes the fingerprint although
  // the keys are the same.
  renamed.name = "Anna Nowak ";
  EXPECT_NE(public_key_fingerprint(renamed), public_key_fingerprint(key));
}

TEST(Fingerprint, TextIsEightGroupsOfFourLowerHexDigits) {
  for (std::uint8_t seed = 0; seed < 8; ++seed) {
    const PublicKey key = sample_key("K", seed);
    const std::string text = fingerprint_text(key);
    EXPECT_EQ(text.size(), kFingerprintTextSize);
    EXPECT_TRUE(testing::fits_shape(text, "**** **** **** **** **** **** **** ****")) << text;
    const Fingerprint fingerprint = public_key_fingerprint(key);
    std::string hex;
    for (const char c : text) {
      if (c != ' ') hex.push_back(c);
    }
    // The text shows the first 16 of the 32 hash bytes: 32 hex digits in eight groups, with 7
    // spaces between them.
    EXPECT_EQ(hex, hex_lower(bytes_text(std::span(fingerprint).first(16))));
  }
}

TEST(Fingerprint, SignerIsNeverDescribedByNameAlone) {
  const PublicKey key = sample_key("Jan Kowalski");
  EXPECT_EQ(describe_signer(key), "Jan Kowalski (" + fingerprint_text(key) + ")");
  // Two people may pick the same name; their descriptions still differ.
  EXPECT_NE(describe_signer(key), describe_signer(sample_key("Jan Kowalski", 2)));
}

}  // namespace
}  // namespace kovra
