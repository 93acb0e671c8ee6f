/*
 * Checks how an update manifest is accepted: the signature is verified over the raw bytes first,
 * and the JSON is read only after that. Most tests take the shared manifest or a variant of it,
 * sign it with the test key and compare the error text or the parsed fields. The rest cover the
 * pieces this relies on: comparing versions, decoding hex, loading the release key, and making the
 * keys and signatures a publisher uses.
 */
#include "core/services/update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/update_fixtures.hpp"

namespace kovra {
namespace {

using testing::kTestUpdatePublic;
using testing::kTestUpdateSeed;
using testing::manifest_json;
using testing::package_json;
using testing::test_signature;

// The manifest below embeds this text. Constants in one file are initialised from top to bottom,
// so the order of the two matters.
const std::string kPackage = package_json("https://kovra.invalid/p.tar", std::string(64, 'a'), 10);
const std::string kManifest = manifest_json("0.7.44", kPackage);

// The test key is set only while this function runs. The caller gets the verifying key by value,
// so it stays usable afterwards.
Ed25519PublicKey test_key() {
  testing::TestReleaseKey key;
  return *release_verifying_key();
}

// Turns success and failure into one string, so a table row can expect either. It uses detail(),
// which lacks the general prefix that message() puts in front.
std::string verify_error(std::string_view manifest, std::string_view signature) {
  const auto result = verify_update_manifest(test_key(), manifest, signature);
  return result ? "(verified)" : result.error().detail();
}

TEST(UpdateManifest, VerifiedManifestCarriesEveryField) {
  // The line ending after the signature must be ignored, as a signature file may well end with
  // one.
  const auto manifest = verify_update_manifest(test_key(), kManifest, test_signature(kManifest) + "\r\n");
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->version, "0.7.44");
  EXPECT_EQ(manifest->published, "2026-12-01");
  EXPECT_EQ(manifest->notes, "Poprawki");
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(manifest->portable, (Package{"https://kovra.invalid/p.tar", std::string(64, 'a'), 10}));
  EXPECT_FALSE(manifest->requires_installer);
}

TEST(UpdateManifest, SignatureFormsAndFailures) {
  const std::string good = test_signature(kManifest);
  std::string upper = good;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string bad_form = "zly format podpisu aktualizacji";
  const std::string bad_signature = "podpis aktualizacji jest nieprawidlowy - aktualizacja odrzucona";
  struct Case {
    std::string manifest;
    std::string signature;
    std::string expected;
  };
  // A signature is 64 bytes, or 128 hex digits, in either case and with blanks around it. The
  // format rows give 63 bytes, 65 bytes, a last character that isn't hex, and nothing. The next
  // row adds one space after the JSON, which changes nothing for a parser but still breaks the
  // signature.
  const std::vector<Case> cases = {
      {kManifest, " " + upper + "\n", "(verified)"},
      {kManifest, good.substr(0, 126), bad_form},
      {kManifest, good + "00", bad_form},
      {kManifest, good.substr(0, 127) + "g", bad_form},
      {kManifest, "", bad_form},
      {kManifest + " ", good, bad_signature},
      {manifest_json("0.7.45", kPackage), good, bad_signature},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_error(c.manifest, c.signature), c.expected) << c.signature;
}

// The signature is checked over the bytes as they came, so a changed byte anywhere fails before
// the JSON is read; a changed product name that is correctly signed fails after it.
TEST(UpdateManifest, EveryChangedByteFailsTheSignature) {
  const std::string good = test_signature(kManifest);
  for (std::size_t at = 0; at < kManifest.size(); ++at) {
    std::string changed = kManifest;
    // Flipping the lowest bit always yields a different byte. The first digit of 0.7.44 turns from
    // '0' into '1', for example, which is still good JSON and is caught by the signature alone.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const auto result = verify_update_manifest(test_key(), changed, good);
    ASSERT_FALSE(result) << at;
    EXPECT_EQ(result.error().kind(), ErrorKind::Tampered) << at;
  }
}

TEST(UpdateManifest, SignedButWrongContentFailsAfterTheSignature) {
  struct Case {
    std::string manifest;
    std::string expected;
  };
  // Each text is correctly signed, so the error comes from its content. The product name is
  // compared with its case. The last two rows also lack the package entries, yet the error names
  // the duplicate field or the wrong type, which the reader meets first.
  const std::vector<Case> cases = {
      {manifest_json("1.0", kPackage, "", "kovra"), "opis aktualizacji dotyczy innego programu"},
      {R"({"product":"Kovra","version":"1","install":)" + kPackage + "}", "opis aktualizacji: missing field `portable`"},
      {kManifest + " x", "opis aktualizacji: "},
      {R"({"product":"Kovra","product":"Kovra"})", "opis aktualizacji: duplicate field `product`"},
      {R"({"product":"Kovra","version":1})", "opis aktualizacji: invalid type: integer `1`"},
  };
  for (const auto& c : cases) {
    // Looks for a part of the message, since the row with text after the JSON expects no more than
    // the common prefix.
    EXPECT_NE(verify_error(c.manifest, test_signature(c.manifest)).find(c.expected), std::string::npos)
        << c.manifest << ": " << verify_error(c.manifest, test_signature(c.manifest));
  }
}

TEST(UpdateManifest, OptionalFieldsDefault) {
  // Leaves out the date, the notes and the installer flag, and adds an unknown field with nested
  // values, which must be skipped without an error.
  const std::string manifest = R"({"product":"Kovra","version":"1","install":)" + kPackage + R"(,"portable":)" +
                               kPackage + R"(,"extra":[1,{"a":2}]})";
  const auto parsed = verify_update_manifest(test_key(), manifest, test_signature(manifest));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->published, "");
  EXPECT_EQ(parsed->notes, "");
  EXPECT_FALSE(parsed->requires_installer);
}

TEST(UpdateManifest, VersionComparison) {
  struct Case {
    std::string_view a, b;
    bool newer;
  };
  // Parts compare as numbers, so 0.10 is newer than 0.9. A suffix such as -rc makes a version
  // newer than the plain one, unlike in semantic versioning. Versions with a part like x are not
  // newer in either direction, and neither is a number too large for 64 bits.
  const std::vector<Case> cases = {
      {"0.7.44", "0.7.43", true},   {"v0.8", "0.7.43", true},     {"0.7.43", "0.7.43", false},
      {"0.7.43.1", "0.7.43", true}, {"0.7.43-1", "0.7.43", true}, {"0.7.43-rc", "0.7.43", true},
      {"1.x", "1.0", false},        {"1.0", "1.x", false},        {"0.7.42", "0.7.43", false},
      {"0.10", "0.9", true},        {"vv+2", "1", true},          {"99999999999999999999", "1", false},
      {"1.10.0", "1.9.99", true},   {"", "0", false},             {"0.7.43", "0.7.43.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateManifest, HexDecoding) {
  // Empty or blank text decodes to no bytes and is not an error, so callers that need a certain
  // length must check it themselves.
  EXPECT_EQ(hex_to_bytes(""), std::vector<std::byte>{});
  EXPECT_EQ(hex_to_bytes(" \t\n"), std::vector<std::byte>{});
  EXPECT_EQ(hex_to_bytes(" 0aFf\n"), (std::vector<std::byte>{std::byte{0x0a}, std::byte{0xff}}));
  // Blanks are dropped at the ends but not in the middle, a sign is refused although number
  // parsers often take one, and the digit count must be even. The last text has four bytes, so its
  // length is fine and its characters are what fails.
  for (const std::string_view bad : {"0g", "+a", "abc", "a b ", "\xc3\xa9\xc3\xa9"}) {
    EXPECT_FALSE(hex_to_bytes(bad)) << bad;
  }
}

TEST(UpdateManifest, ReleaseKeyNeedsAValidPoint) {
  {
    testing::TestReleaseKey none(std::string(""));
    EXPECT_FALSE(release_verifying_key());
  }
  {
    // Dropping two digits leaves valid hex for 31 bytes, one short of an Ed25519 public key.
    testing::TestReleaseKey short_key(std::string(kTestUpdatePublic.substr(2)));
    EXPECT_FALSE(release_verifying_key());
  }
  {
    testing::TestReleaseKey padded("  " + std::string(kTestUpdatePublic) + "\r\n");
    EXPECT_TRUE(release_verifying_key());
  }
}

TEST(UpdateManifest, PublisherKeysAndSignatures) {
  EXPECT_EQ(update_public_key_hex(std::string(kTestUpdateSeed) + "\n"), std::string(kTestUpdatePublic));
  // RFC 8032, test 1: the signature of the empty message.
  EXPECT_EQ(sign_update_manifest("", kTestUpdateSeed),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // The three bad seeds have 63 digits, 33 bytes, and the right length with two characters that
  // aren't hex.
  for (const std::string& bad : {std::string(kTestUpdateSeed.substr(1)), std::string(kTestUpdateSeed) + "00",
                                 std::string(kTestUpdateSeed.substr(2)) + "zz"}) {
    EXPECT_EQ(update_public_key_hex(bad).error().message(), "zly klucz prywatny") << bad;
    EXPECT_FALSE(sign_update_manifest("x", bad));
  }
  const auto keys = generate_update_keys();
  ASSERT_TRUE(keys);
  // The secret is readable only through this wrapper, so the text below is built from its bytes.
  // It holds the 32-byte seed as 64 hex digits.
  const ExposedSecret secret(keys->secret);
  const std::string secret_text(reinterpret_cast<const char*>(secret.bytes().data()), secret.bytes().size());
  EXPECT_EQ(secret_text.size(), 64u);
  // Deriving the public key again from the secret shows that the two halves of the generated pair
  // belong together.
  EXPECT_EQ(update_public_key_hex(secret_text), keys->public_key);
}

}  // namespace
}  // namespace kovra
