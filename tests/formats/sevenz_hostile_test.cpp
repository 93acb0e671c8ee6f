// Hostile and damaged 7z archives made in the test: unsafe names are refused by the sink,
// anti-items delete nothing, links are never made, a header that lies about counts and sizes
// fails before it can allocate, damage in headers and data never extracts as if whole, and a
// file beside the destination stays as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/sevenz_read.hpp"
#include "core/jobs/listing.hpp"
#include "tests/support/sevenz_builder.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::SevenZBuilder;

constexpr std::string_view kSentinelText = "the user's own file";

struct Outcome {
  Result<ExtractReport> report;
  std::vector<std::string> tree;  // everything under the scratch folder afterwards
};

class SevenZHostileTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.file("sentinel.txt", kSentinelText); }

  void write(const std::string& name, std::string_view bytes) {
    std::ofstream(tree_.root() / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  Result<ExtractReport> extract(const std::string& name, std::optional<std::filesystem::path> destination,
                                std::uint64_t threads = 0) {
    const auto listed = list_archive_entries(tree_.root() / name, {});
    if (!listed) return fail(listed.error());
    ExtractOptions options;
    options.threads = threads;
    return extract_any_archive(*listed, destination, options, {}, cancel_);
  }

  Outcome unpack(const std::string& archive, std::uint64_t threads = 0) {
    write("hostile.7z", archive);
    auto report = extract("hostile.7z", tree_.root() / "out", threads);
    EXPECT_EQ(testing::contents(tree_.root() / "sentinel.txt"), kSentinelText);
    std::filesystem::remove(tree_.root() / "hostile.7z");
    auto tree = testing::tree_of(tree_.root());
    std::filesystem::remove_all(tree_.root() / "out");
    return {std::move(report), std::move(tree)};
  }

  testing::TempTree tree_{"sevenz-hostile"};
  const CancelFlag cancel_{0};
};

TEST_F(SevenZHostileTest, UnsafeNamesAreRefused) {
  struct Case {
    std::string name;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"../evil.txt", "../evil.txt"},       {"a\\..\\..\\evil.txt", "a/../../evil.txt"},
      {"/etc/evil", "/etc/evil"},           {"C:\\evil.txt", "C:/evil.txt"},
      {"\\\\server\\share\\e", "//server/share/e"}, {"dir/CON.txt", "dir/CON.txt"},
      {"aux", "aux"},                       {"x.", "x."},
      {"a:b", "a:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::uint64_t threads : {1u, 4u}) {
      const auto outcome = unpack(SevenZBuilder().file(c.name, "x").file("harmless", "y").bytes(), threads);
      ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
      EXPECT_EQ(outcome.report->unsafe_paths, std::vector<std::string>{c.refused});
      EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "out/harmless", "sentinel.txt"}));
    }
  }
}

TEST_F(SevenZHostileTest, AntiItemsDeleteNothingAndLinksAreNeverMade) {
  tree_.file("out/keep.txt", "kept");
  write("anti.7z", SevenZBuilder()
                       .anti("../sentinel.txt")
                       .anti("keep.txt")
                       .file("link", "../sentinel.txt", 0xA1FF8020)
                       .file("junction", "C:\\Windows", 0x420)
                       .file("real.txt", "real")
                       .bytes());
  const auto report = extract("anti.7z", tree_.root() / "out");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->links_skipped, (std::vector<std::string>{"link", "junction"}));
  EXPECT_EQ(report->files, 1u);
  EXPECT_EQ(testing::contents(tree_.root() / "out/keep.txt"), "kept");
  EXPECT_EQ(testing::contents(tree_.root() / "sentinel.txt"), kSentinelText);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree_.root() / "out/link")));

  const auto listed = list_archive_entries(tree_.root() / "anti.7z", {});
  ASSERT_TRUE(listed.has_value());
  const auto entries = contents_entries(*listed);
  ASSERT_EQ(entries.size(), 3u);  // the anti-items are not listed
  EXPECT_EQ(entries[0].path, "link (dowiązanie - pomijane)");
  EXPECT_EQ(entries[0].attributes, 1024u);
  EXPECT_EQ(entries[2].attributes, 0x20u);
}

TEST_F(SevenZHostileTest, HeadersThatLieFailBeforeAllocating) {
  using Lies = SevenZBuilder::Lies;
  struct Case {
    std::string what;
    std::optional<std::uint64_t> Lies::*field;
    std::uint64_t value;
    ErrorKind kind;
    std::string detail;  // empty: any text
  };
  const std::vector<Case> cases = {
      {"2,000,001 files", &Lies::file_count, 2'000'001, ErrorKind::Limit,
       "7z: archiwum zawiera więcej niż 2 000 000 plików - tyle Kovra nie obsługuje"},
      {"2^40 files", &Lies::file_count, 1ull << 40, ErrorKind::Limit, ""},
      {"more files than names", &Lies::file_count, 40, ErrorKind::Corrupted, ""},
      {"2^40 folders", &Lies::folder_count, 1ull << 40, ErrorKind::Corrupted, ""},
      {"100 GiB pack stream", &Lies::pack_size, 100ull << 30, ErrorKind::Corrupted, ""},
      {"pack stream past the end", &Lies::pack_position, 1000, ErrorKind::Corrupted, ""},
      {"2^40 substreams", &Lies::substream_count, 1ull << 40, ErrorKind::Corrupted, ""},
      {"more substreams than files", &Lies::substream_count, 3, ErrorKind::Corrupted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lies lies;
    lies.*c.field = c.value;
    write("lies.7z", SevenZBuilder().file("a", "alpha").file("b", "beta").lie(lies).bytes());
    const auto report = extract("lies.7z", tree_.root() / "out");
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), c.kind) << report.error().message();
    if (!c.detail.empty()) {
      EXPECT_EQ(report.error().detail(), c.detail);
    }
    EXPECT_FALSE(std::filesystem::exists(tree_.root() / "out/a"));
  }
}

TEST_F(SevenZHostileTest, AFolderThatClaims100GiBEndsAtItsData) {
  for (const std::uint64_t threads : {1u, 4u}) {
    SevenZBuilder::Lies lies;
    lies.unpack_size = 100ull << 30;
    const auto outcome = unpack(SevenZBuilder().file("a", "alpha").file("b", "beta").lie(lies).bytes(), threads);
    ASSERT_FALSE(outcome.report.has_value());
    // The bomb limit sees the claim first; without it, the data ends long before the size.
    EXPECT_EQ(outcome.report.error().kind(), ErrorKind::Limit) << outcome.report.error().message();
  }
}

TEST_F(SevenZHostileTest, NotA7zAndCutSignature) {
  write("text.7z", "7z\xBC\xAF\x27\x1C");
  const auto cut = sevenz_open_archive(tree_.root() / "text.7z", std::nullopt, 1);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), ErrorKind::Corrupted);
  write("other.bin", std::string(64, 'x'));
  const auto other = sevenz_open_archive(tree_.root() / "other.bin", std::nullopt, 1);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().detail(), "to nie jest archiwum 7z");
}

TEST_F(SevenZHostileTest, DamageNeverExtractsAsWhole) {
  const std::string archive = SevenZBuilder().dir("d").file("d/a.txt", "alpha beta gamma").file("b.bin", std::string(300, 'b')).bytes();
  write("whole.7z", archive);
  ASSERT_TRUE(extract("whole.7z", std::nullopt).has_value());
  for (std::size_t cut = 0; cut < archive.size(); ++cut) {
    write("cut.7z", std::string_view(archive).substr(0, cut));
    EXPECT_FALSE(extract("cut.7z", std::nullopt).has_value()) << "cut at " << cut;
  }
  // Every byte flipped: the signature header, the data and the header database are all covered
  // by a CRC, so nothing passes (the version's minor byte is the one byte nobody checks).
  for (std::size_t at = 0; at < archive.size(); ++at) {
    if (at == 7) continue;
    auto flipped = archive;
    flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ (1u << (at % 8)));
    write("flipped.7z", flipped);
    const auto report = extract("flipped.7z", std::nullopt);
    EXPECT_FALSE(report.has_value()) << "flip at " << at;
  }
  // A flip in the data names the entry and the checksum.
  auto flipped = archive;
  flipped[32] ^= 1;
  write("data.7z", flipped);
  const auto report = extract("data.7z", std::nullopt);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().detail(), "d/a.txt: suma kontrolna sie nie zgadza");
}

// A Copy coder stored with an id of no bytes is Copy, as 7-Zip reads it; a coder of a method this
// reader lacks is refused by the method's name.
TEST_F(SevenZHostileTest, CoderIdsAreReadAsOtherWritersMeanThem) {
  struct Case {
    std::string id;
    std::optional<std::string> refused;  // none: extracted
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {std::string(1, '\0'), std::nullopt},
      {"\x04\xF7\x11\x01", "7z: metoda kompresji zstd"},
      {"\x04\xF7\x11\x02", "7z: metoda kompresji Brotli"},
      {"\x04\xF7\x11\x04", "7z: metoda kompresji LZ4"},
      {"\x7F\x7E", "7z: metoda kompresji 7F7E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused.value_or("copy"));
    const auto outcome = unpack(SevenZBuilder().coder_id(c.id).file("a.txt", "alpha").bytes());
    if (!c.refused) {
      ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
      EXPECT_EQ(outcome.report->verified, 1u);
      EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "out/a.txt", "sentinel.txt"}));
      continue;
    }
    ASSERT_FALSE(outcome.report.has_value());
    EXPECT_EQ(outcome.report.error().kind(), ErrorKind::Unsupported);
    EXPECT_NE(outcome.report.error().detail().find(*c.refused), std::string::npos) << outcome.report.error().detail();
  }
}

// An entry stored without a name (packed from standard input) takes the archive's name without
// its extension and part number, in the listing and the extraction alike.
TEST_F(SevenZHostileTest, AnEntryWithoutANameIsNamedAfterTheArchive) {
  for (const std::string archive : {"from-stdin.7z", "parts.7z.001"}) {
    SCOPED_TRACE(archive);
    const std::string stem = archive.substr(0, archive.find('.'));
    write(archive, SevenZBuilder().file("", "hi\n").file("named.txt", "x").bytes());
    const auto listed = list_archive_entries(tree_.root() / archive, {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(contents_entries(*listed).size(), 2u);
    EXPECT_EQ(contents_entries(*listed)[0].path, stem);
    const auto report = extract(archive, tree_.root() / "out");
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->files, 2u);
    EXPECT_EQ(testing::contents(tree_.root() / "out" / stem), "hi\n");
    std::filesystem::remove_all(tree_.root() / "out");
    std::filesystem::remove(tree_.root() / archive);
  }
}

}  // namespace
}  // namespace kovra
