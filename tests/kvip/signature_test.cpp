/*
 * Pins down what a manifest signature covers and how verification fails. expected_preimage writes
 * the signed bytes for sample_manifest by hand, and their SHA-512 has to equal signature_digest.
 * The fixture signs that manifest afresh for each test, which then alters one thing and verifies
 * again. Altered signed data must give the one error that expect_mismatch describes, while changes
 * outside the signed bytes must still verify. A new value in a signed field of sample_manifest
 * needs the same change in expected_preimage and a new pinned digest.
 */
#include "core/kvip/signature.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "tests/support/identity_fixtures.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;
using testing::test_identity_keys;

constexpr std::array<std::byte, 32> kContext{std::byte{0xC0}, std::byte{0x01}, std::byte{0xFE}};
const std::string kMismatch = "podpis nadawcy nie zgadza się z archiwum";

// A digest whose text is 64 times the digit `twice` stands for (0xaa: "aaa...").
Sha256Digest repeated_digest(std::uint8_t twice) {
  Sha256Digest digest;
  digest.fill(std::byte{twice});
  return digest;
}

// Covers a directory without a hash, a file with frames, and a file of size 0 with a hash but no
// frames. Values go in by member position; 11 to 16 all differ, so two swapped members would
// change the digest.
Manifest sample_manifest() {
  Manifest manifest;
  manifest.created_unix = 1'700'000'000;
  manifest.tool = "Kovra 0.7.43";
  manifest.data_frames = 3;
  manifest.total_size = 70'000;
  manifest.entries.push_back({"docs", EntryKind::Dir, std::nullopt, 0x10, 0, 11, 12, 0, 0, 0});
  manifest.entries.push_back({"docs/a.txt", EntryKind::File, repeated_digest(0xaa), 0x20, 70'000, 13, 14, 0, 3, 200});
  manifest.entries.push_back({"empty", EntryKind::File, repeated_digest(0xee), 0x80, 0, 15, 16, 3, 0, 0});
  return manifest;
}

// The digest's input written out byte by byte, independently of the code under test.
Bytes expected_preimage(const PublicKey& signer, const Manifest& m) {
  Bytes out;
  auto raw = [&](std::initializer_list<int> bytes) {
    for (const int b : bytes) out.push_back(static_cast<std::byte>(b));
  };
  auto text = [&](std::string_view s) { out.insert(out.end(), reinterpret_cast<const std::byte*>(s.data()),
                                                   reinterpret_cast<const std::byte*>(s.data() + s.size())); };
  // Integers go out lowest byte first: 70'000 is 0x11170 and becomes 70 11 01 followed by five
  // zero bytes.
  auto u64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  // The length is given because the closing NUL is part of the input: the text has 18 characters,
  // and a view built from the pointer alone would stop there.
  text(std::string_view("kovra/signature/v1\0", 19));
  const Fingerprint fingerprint = public_key_fingerprint(signer);
  out.insert(out.end(), fingerprint.begin(), fingerprint.end());
  out.insert(out.end(), kContext.begin(), kContext.end());
  // Strings carry a 32-bit length in front, here 5, so that the end of one cannot be confused with
  // the start of the next.
  raw({5, 0, 0, 0});
  text("kovra");
  raw({1, 0});                     // version
  u64(1'700'000'000);              // created_unix
  u64(3);                          // data_frames
  u64(70'000);                     // total_size
  u64(3);                          // entries
  raw({2, 4, 0, 0, 0});            // dir, path length
  text("docs");
  u64(0), u32(0x10), u64(11), u64(12);
  raw({0});                        // no sha256
  u64(0), u64(0), u64(0);
  raw({1, 10, 0, 0, 0});           // file, path length
  text("docs/a.txt");
  u64(70'000), u32(0x20), u64(13), u64(14);
  // The 1 says that a hash follows. It goes in as its 64 hex digits, not as its 32 raw bytes,
  // hence the length of 64.
  raw({1, 64, 0, 0, 0});
  text(std::string(64, 'a'));
  u64(0), u64(3), u64(200);
  raw({1, 5, 0, 0, 0});
  text("empty");
  u64(0), u32(0x80), u64(15), u64(16);
  raw({1, 64, 0, 0, 0});
  text(std::string(64, 'e'));
  u64(3), u64(0), u64(0);
  EXPECT_EQ(m.entries.size(), 3U);
  return out;
}

TEST(SignatureDigest, CoversEveryFieldInItsFixedEncoding) {
  const PublicKey signer = test_identity_keys("Anna Nowak", 1).public_key;
  const Manifest manifest = sample_manifest();
  const Sha512Digest digest = signature_digest(signer, kContext, manifest);
  // expected_preimage also calls public_key_fingerprint, so a change in that function would pass
  // this comparison and show up only against the fixed hex value below.
  EXPECT_EQ(digest, sha512(expected_preimage(signer, manifest)));
  // Pinned: archives signed by one release must verify in every later one.
  EXPECT_EQ(hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())),
            "e83b463b616cb63475489184c901375d6b3618f9bcb7aa198c3bc0583eef07fc"
            "3078c02787312edeb78bbb42d02e1426549e4aa623ccf33cb4671e963cfd1917");
}

class SignatureTest : public ::testing::Test {
 protected:
  IdentityKeys signer_ = test_identity_keys("Anna Nowak", 1);
  Manifest manifest_ = sample_manifest();
  // Computed from the two members above, and members are initialised in declaration order, so this
  // one has to stay last.
  ManifestSignature signature_ = sign_manifest(signer_, kContext, manifest_);
};

void expect_mismatch(const Result<PublicKey>& result, const std::string& what) {
  ASSERT_FALSE(result.has_value()) << what;
  EXPECT_EQ(result.error().kind(), ErrorKind::Tampered) << what;
  EXPECT_EQ(result.error().detail(), kMismatch) << what;
}

TEST_F(SignatureTest, SignedManifestVerifiesAndNamesTheSigner) {
  EXPECT_EQ(signature_.signer, hex_lower(bytes_text(encode_public_key_file(signer_.public_key))));
  EXPECT_EQ(signature_.signature.size(), 128U);
  // No expected key is passed in: the key comes out of the signature itself and is returned, so
  // the caller has to decide whether that signer is the one it wants.
  const auto verified = verify_manifest_signature(signature_, kContext, manifest_);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(*verified, signer_.public_key);

  // Neither the tool name nor the signature stored in the manifest is part of the signed bytes;
  // the latter could not be, as it is made from them.
  Manifest retooled = manifest_;
  retooled.tool = "another tool";
  retooled.signature = signature_;
  EXPECT_TRUE(verify_manifest_signature(signature_, kContext, retooled).has_value());

  ManifestSignature upper = signature_;
  for (auto* text : {&upper.signer, &upper.signature}) {
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(verify_manifest_signature(upper, kContext, manifest_).has_value());

  // The counts stay at 3 frames and 70'000 bytes with no entries left, and it still verifies: the
  // signature vouches for the values as given, not for their agreement.
  Manifest empty = manifest_;
  empty.entries.clear();
  EXPECT_TRUE(verify_manifest_signature(sign_manifest(signer_, kContext, empty), kContext, empty).has_value());
}

TEST_F(SignatureTest, AnyChangedFieldBreaksIt) {
  // The indexes fit sample_manifest: entry 0 has no hash, so one can be added, and entry 1 has
  // one, without which the access through sha256-> would be undefined.
  const std::vector<std::pair<std::string, std::function<void(Manifest&)>>> changes = {
      {"format", [](Manifest& m) { m.format = "kovrb"; }},
      {"version", [](Manifest& m) { m.version = 2; }},
      {"created_unix", [](Manifest& m) { m.created_unix += 1; }},
      {"data_frames", [](Manifest& m) { m.data_frames += 1; }},
      {"total_size", [](Manifest& m) { m.total_size -= 1; }},
      {"entry dropped", [](Manifest& m) { m.entries.pop_back(); }},
      {"entries swapped", [](Manifest& m) { std::swap(m.entries[1], m.entries[2]); }},
      {"kind", [](Manifest& m) { m.entries[0].kind = EntryKind::File; }},
      {"path", [](Manifest& m) { m.entries[1].path[0] = 'D'; }},
      {"size", [](Manifest& m) { m.entries[1].size += 1; }},
      {"attributes", [](Manifest& m) { m.entries[1].attributes ^= 1; }},
      {"created", [](Manifest& m) { m.entries[1].created += 1; }},
      {"modified", [](Manifest& m) { m.entries[1].modified += 1; }},
      {"sha256 added", [](Manifest& m) { m.entries[0].sha256 = Sha256Digest{}; }},
      {"sha256 changed", [](Manifest& m) { m.entries[1].sha256->back() ^= std::byte{1}; }},
      {"first_frame", [](Manifest& m) { m.entries[2].first_frame += 1; }},
      {"frames", [](Manifest& m) { m.entries[1].frames += 1; }},
      {"offset", [](Manifest& m) { m.entries[1].offset += 1; }},
  };
  for (const auto& [what, change] : changes) {
    Manifest changed = manifest_;
    change(changed);
    expect_mismatch(verify_manifest_signature(signature_, kContext, changed), what);
  }
  auto other_context = kContext;
  other_context[31] = std::byte{1};
  expect_mismatch(verify_manifest_signature(signature_, other_context, manifest_), "context hash");
}

TEST_F(SignatureTest, ForeignSignerAndBrokenMembersFail) {
  ManifestSignature foreign = signature_;
  foreign.signer = hex_lower(bytes_text(encode_public_key_file(test_identity_keys("Anna Nowak", 2).public_key)));
  expect_mismatch(verify_manifest_signature(foreign, kContext, manifest_), "other signer");

  // Cutting to 126 digits and adding "00" both leave whole bytes, so it is the length, 63 or 65
  // instead of 64, that has to be rejected. The last case picks a digit that differs from the one
  // there.
  const std::vector<std::pair<std::string, std::function<void(ManifestSignature&)>>> breaks = {
      {"odd signer hex", [](ManifestSignature& s) { s.signer.pop_back(); }},
      {"non-hex signer", [](ManifestSignature& s) { s.signer[5] = 'g'; }},
      {"signer not a key", [](ManifestSignature& s) { s.signer = "00"; }},
      {"short signature", [](ManifestSignature& s) { s.signature.resize(126); }},
      {"long signature", [](ManifestSignature& s) { s.signature += "00"; }},
      {"flipped signature", [](ManifestSignature& s) { s.signature[0] = s.signature[0] == '0' ? '1' : '0'; }},
  };
  for (const auto& [what, change] : breaks) {
    ManifestSignature broken = signature_;
    change(broken);
    expect_mismatch(verify_manifest_signature(broken, kContext, manifest_), what);
  }
}

TEST(HexDecode, AcceptsBothCasesOnly) {
  // Empty text decodes to no bytes and counts as success, so a caller that needs a certain length
  // has to check it.
  EXPECT_EQ(hex_decode(""), Bytes{});
  EXPECT_EQ(hex_decode("00ffA0"), (Bytes{std::byte{0}, std::byte{0xFF}, std::byte{0xA0}}));
  for (const std::string_view bad : {"0", "0g", " 00", "0x00", "zz"}) EXPECT_FALSE(hex_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kovra
