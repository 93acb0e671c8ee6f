/*
 * Compares the digests computed for files on disk with known values or with digests of the same
 * bytes computed in memory. Two entry points are covered: hash_files expands folders and gives
 * SHA-256 a field of its own, with an error text per file, while digest_files returns just the
 * requested digests in order. Both must return results in file order whatever the thread count.
 * The last test fixes the sizes and names that belong to each algorithm.
 */
#include "core/services/checksums.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/crypto/blake3.hpp"
#include "core/crypto/primitives.hpp"
#include "tests/support/known_digests.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::kAbcSha256;
using testing::kAbcSha512;
using testing::kAbcSha3;
using testing::kAbcBlake3;
using testing::kEmptySha256;

using testing::TempTree;


using Others = std::vector<std::pair<std::string, std::string>>;

// The hex helper takes text, so the digest bytes are viewed as characters without copying; the
// view lasts only for this call.
std::string hex_of(std::span<const std::byte> bytes) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(ChecksumsTest, Sha256AlwaysAndTheOthersInRequestOrder) {
  TempTree tree("checksums");
  const auto abc = tree.file("abc", "abc");
  using A = HashAlgorithm;
  // SHA-256 is computed even when nothing is asked for, and asking for it adds nothing to the
  // others. So BLAKE3, SHA-256, SHA3-256 leaves two pairs, in that order, while SHA3-256 asked for
  // twice appears twice.
  const struct {
    std::vector<A> asked;
    Others others;
  } cases[] = {
      {{}, {}},
      {{A::Sha256}, {}},
      {{A::Sha512, A::Blake3}, {{"SHA-512", std::string(kAbcSha512)}, {"BLAKE3", std::string(kAbcBlake3)}}},
      {{A::Blake3, A::Sha256, A::Sha3_256}, {{"BLAKE3", std::string(kAbcBlake3)}, {"SHA3-256", std::string(kAbcSha3)}}},
      {{A::Sha3_256, A::Sha3_256}, {{"SHA3-256", std::string(kAbcSha3)}, {"SHA3-256", std::string(kAbcSha3)}}},
  };
  for (const auto& c : cases) {
    const auto results = hash_files({abc}, c.asked, 0);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].path, abc);
    EXPECT_EQ(results[0].size, 3U);
    EXPECT_EQ(results[0].sha256, std::string(kAbcSha256));
    EXPECT_EQ(results[0].others, c.others);
    EXPECT_FALSE(results[0].error);
  }
}

TEST(ChecksumsTest, EmptyMissingAndFolderFilesInTheExpandedOrder) {
  TempTree tree("checksums");
  tree.file("d/b.txt", "abc");
  tree.file("d/a.txt", "");
  const auto missing = tree.at("missing");
  // The folder is replaced by its files in path order, so a.txt comes first although b.txt was
  // created first. The missing path keeps its place as a third result, carrying an error and no
  // digest.
  const auto results = hash_files({tree.at("d"), missing}, {}, 2);
  ASSERT_EQ(results.size(), 3U);
  EXPECT_EQ(results[0].path, tree.at("d/a.txt"));
  EXPECT_EQ(results[0].sha256, std::string(kEmptySha256));
  EXPECT_EQ(results[0].size, 0U);
  EXPECT_EQ(results[1].path, tree.at("d/b.txt"));
  EXPECT_EQ(results[1].sha256, std::string(kAbcSha256));
  EXPECT_EQ(results[2].path, missing);
  EXPECT_FALSE(results[2].sha256);
  EXPECT_TRUE(results[2].others.empty());
  EXPECT_EQ(results[2].size, 0U);
  ASSERT_TRUE(results[2].error);
  const std::error_code not_found = std::make_error_code(std::errc::no_such_file_or_directory);
  // Off Windows the text must be the system's message followed by its number in brackets. On
  // Windows the test requires that an error is present but leaves its wording open.
  if (!running_on_windows()) {
    EXPECT_EQ(*results[2].error, not_found.message() + " (" + std::to_string(not_found.value()) + ")");
  }
  EXPECT_TRUE(hash_files({}, {}, 0).empty());
  // An empty folder adds no result and no error, unlike a path that does not exist.
  EXPECT_TRUE(hash_files({tree.folder("empty")}, {}, 0).empty());
}

// Files larger than a round are read in pieces at their offsets by the threads no other file
// needs; the digests must not depend on the thread count or on how the rounds fall.
TEST(ChecksumsTest, LargeFilesGiveTheSameDigestsOnAnyNumberOfThreads) {
  TempTree tree("checksums");
  std::vector<std::filesystem::path> files;
  std::vector<std::string> sha256;
  std::vector<std::string> blake3_hex;
  // One size falls a byte short of a full read, one passes it by a byte, and the last needs nine
  // full reads and a partial tenth, so the edges and a long run are both covered.
  for (const std::size_t size : {kChecksumReadSize - 1, kChecksumReadSize + 1, 9 * kChecksumReadSize + 12345}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 7);
    std::string name = "f";  // appended: g++ 12 warns falsely about "f" + text at -O3
    name += std::to_string(size);
    files.push_back(tree.file(name, content));
    const auto bytes = std::as_bytes(std::span(content.data(), content.size()));
    sha256.push_back(hex_of(kovra::sha256(bytes)));
    blake3_hex.push_back(hex_of(blake3(bytes)));
  }
  // BLAKE3 alone is hashed by the threads that read each piece; with another digest, in rounds.
  const std::vector<HashAlgorithm> both = {HashAlgorithm::Blake3, HashAlgorithm::Sha256};
  const std::vector<HashAlgorithm> blake3_alone = {HashAlgorithm::Blake3};
  for (const std::uint64_t threads : {1U, 2U, 7U, 16U}) {
    // The second choice is the largest file alone: with no other file to occupy them, the extra
    // threads can only help by sharing its pieces.
    for (const auto& chosen : {files, std::vector<std::filesystem::path>{files.back()}}) {
      const auto with_sha256 = digest_files(chosen, both, threads);
      const auto alone = digest_files(chosen, blake3_alone, threads);
      ASSERT_EQ(with_sha256.size(), chosen.size());
      ASSERT_EQ(alone.size(), chosen.size());
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // The expected digests are stored for all three files. When the largest is hashed alone
        // its result has index 0 but its expected value is the last one, index 2.
        const std::size_t at = chosen.size() == 1 ? files.size() - 1 : i;
        // BLAKE3 comes first because it was requested first; here SHA-256 is an ordinary entry and
        // has no separate field.
        EXPECT_EQ(with_sha256[i].digests, (std::vector<std::string>{blake3_hex[at], sha256[at]})) << threads << " threads";
        EXPECT_EQ(alone[i].digests, std::vector<std::string>{blake3_hex[at]}) << threads << " threads";
        EXPECT_EQ(alone[i].size, std::filesystem::file_size(chosen[i]));
      }
    }
  }
}

TEST(ChecksumsTest, NamesAndSizesOfTheAlgorithms) {
  using A = HashAlgorithm;
  // Sizes are in raw bytes, so a digest written in hex is twice as long: 32 gives 64 digits and 64
  // gives 128. The labels are the same texts that hash_files pairs with its other digests.
  const struct {
    A algorithm;
    std::size_t size;
    std::string_view json;
    std::string_view label;
  } cases[] = {{A::Sha256, 32, "sha256", "SHA-256"},
               {A::Sha512, 64, "sha512", "SHA-512"},
               {A::Sha3_256, 32, "sha3_256", "SHA3-256"},
               {A::Blake3, 32, "blake3", "BLAKE3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(hash_digest_size(c.algorithm), c.size);
    EXPECT_EQ(hash_algorithm_json_name(c.algorithm), c.json);
    EXPECT_EQ(hash_algorithm_label(c.algorithm), c.label);
  }
}

}  // namespace
}  // namespace kovra
