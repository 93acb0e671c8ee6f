// The small keyless archive that SPEC.md (section 17) explains byte by byte: Kovra must read it
// exactly as the text says. tests/tools/kovra_ref_test.py checks the same values against the
// text with the independent reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/cancel.hpp"
#include "core/kvip/extract.hpp"
#include "core/kvip/header.hpp"
#include "tests/support/vector_files.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::from_hex;

// The bytes are copied while the ExposedSecret is in scope, so the returned Bytes is an ordinary
// buffer that outlives it and can be compared with from_hex values.
Bytes plain(const SecretBuffer& secret) {
  const ExposedSecret exposed(secret);
  return Bytes(exposed.bytes().begin(), exposed.bytes().end());
}

TEST(WorkedExampleTest, KovraReadsTheArchiveAsTheTextExplainsIt) {
  const std::filesystem::path archive = std::filesystem::path(KOVRA_TEST_DATA_DIR) / "worked_example.kvip";
  // An empty SecretBuffer is enough here, because a keyless archive takes its keys from its own
  // header.
  const auto opened = kvip_open_archive(archive, SecretBuffer{}, {});
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_EQ(std::filesystem::file_size(archive), 539U);

  const Header& header = opened->header;
  EXPECT_EQ(header.version, kHeaderVersionKeyless);
  EXPECT_EQ(header.suite, CipherSuite::Aes256);
  EXPECT_EQ(header.compression, kCompressionNone);
  EXPECT_EQ(header.block_size, 4'194'304U);
  EXPECT_EQ(Bytes(header.salt.begin(), header.salt.end()),
            from_hex("987a5aa8093ee7dd15ec7b917e4fa2dfea368eaec8434a153351ab570c61a982"));
  // Both salts come from the opened header, so the keys are derived again with no outside secret
  // and can be compared with fixed values.
  const auto keys = keyless_archive_keys(header.salt, header.hkdf_salt);
  ASSERT_TRUE(keys);
  EXPECT_EQ(plain(keys->header_mac),
            from_hex("07b38fc41e56a1fa39af6fd9bfdc300cbe8e451fd6ab25a3ca9f1f01a3f40737"
                     "065f1e1b21a2add72e8667c2483154d67b1143e73e759ac05b27f6342f66eb9a"));
  EXPECT_EQ(plain(keys->aes256_gcm), from_hex("2fc4833cb3eb03fb4412d4c09f03f73328d8b05c8c0ae58936245769e19a7dc1"));
  EXPECT_EQ(Bytes(opened->context_hash.begin(), opened->context_hash.end()),
            from_hex("4be58be87961747f7a1a6e08997548285ede652c9b882de2fc01d838cf85bd68"));

  EXPECT_EQ(opened->manifest_offset, 202U);
  const Manifest& manifest = opened->manifest;
  EXPECT_EQ(manifest.created_unix, 1'797'175'159);
  // The 14 bytes of content fit in one block of 4,194,304, hence a single frame.
  EXPECT_EQ(manifest.data_frames, 1U);
  // This must stop the test on failure, since entries[0] is read next.
  ASSERT_EQ(manifest.entries.size(), 1U);
  const Entry& entry = manifest.entries[0];
  EXPECT_EQ(entry.path, "hello.txt");
  EXPECT_EQ(entry.size, 14U);
  EXPECT_EQ(entry.modified, 133'802'606'450'000'000U);
  // With no compression, the 54 bytes from here to the manifest at 202 hold the 14 bytes of
  // content and 40 more around them.
  EXPECT_EQ(entry.offset, 148U);
  EXPECT_EQ(sha256_text(*entry.sha256), "7cb860a781ad7f07a99fb85b922102b0b0c96d3e0170ddab2dea3fcabc55d804");

  const CancelFlag cancel{0};
  // No destination is passed, so the run is judged by its report: one entry verified and 14 bytes
  // counted, the same size the manifest gives.
  const auto tested = kvip_extract_parallel(*opened, std::nullopt, 1, ConflictMode::rename, {}, cancel);
  ASSERT_TRUE(tested) << tested.error().message();
  EXPECT_EQ(tested->verified, 1U);
  EXPECT_EQ(tested->bytes, 14U);
}

}  // namespace
}  // namespace kovra
