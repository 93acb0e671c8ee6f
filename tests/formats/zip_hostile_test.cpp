// Hostile ZIP archives made in the test: unsafe names through every field a ZIP name can come
// from, symbolic links, entries that share data, sizes that lie and ratio bombs. Each is refused,
// skipped or stopped as the extraction sink says, and a file beside the destination stays as it
// was.
#include <gtest/gtest.h>

#include <fstream>

#include "core/formats/zip_records.hpp"
#include "core/jobs/listing.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using testing::ZipItem;

constexpr std::string_view kSentinelText = "the user's own file";

struct Outcome {
  Result<ExtractReport> report;
  std::vector<std::string> tree;
};

class ZipHostileTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.file("sentinel.txt", kSentinelText); }

  Outcome unpack(const testing::Bytes& zip, const ExtractOptions& options = {}) {
    const auto path = tree_.root() / "hostile.zip";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    Result<ExtractReport> report = fail(CoreError::invalid_input("not listed"));
    if (auto listed = list_archive_entries(path, {}); !listed) {
      report = fail(listed.error());
    } else {
      report = extract_any_archive(*listed, tree_.root() / "out", options, {}, cancel_);
    }
    EXPECT_EQ(testing::contents(tree_.root() / "sentinel.txt"), kSentinelText);
    std::filesystem::remove(path);
    auto tree = testing::tree_of(tree_.root());
    std::filesystem::remove_all(tree_.root() / "out");
    return {std::move(report), std::move(tree)};
  }

  testing::TempTree tree_{"zip-hostile"};
  const CancelFlag cancel_{0};
};

// The same name as the stored bytes of a Unix entry, of a DOS entry (CP437), with the UTF-8 flag,
// and in the Unicode path extra behind a harmless stored name.
std::vector<std::pair<std::string, ZipItem>> through_every_field(const std::string& name) {
  ZipItem unicode{.name = "harmless.txt", .data = "x", .made_by = 0x0014};
  testing::Bytes crc;
  testing::put32(crc, testing::crc_of("harmless.txt"));
  std::string field = "\x01";  // appended piece by piece: g++ 12 warns falsely on "..." + text at -O3
  field += std::string(crc.begin(), crc.end());
  field += name;
  unicode.extra = testing::extra_block(kZipExtraUnicodePath, field);
  return {{"stored bytes", {.name = name, .data = "x"}},
          {"DOS name", {.name = name, .data = "x", .made_by = 0x0014}},
          {"UTF-8 flag", {.name = name, .data = "x", .flags = kZipFlagUtf8}},
          {"Unicode path extra", unicode}};
}

TEST_F(ZipHostileTest, UnsafeNamesFromEveryFieldAreRefused) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../evil.txt", "../evil.txt"},
      {"a/../../evil.txt", "a/../../evil.txt"},
      {"/etc/evil", "/etc/evil"},
      {"C:\\evil.txt", "C:/evil.txt"},
      {"C:evil.txt", "C:evil.txt"},
      {"\\\\server\\share\\evil.txt", "//server/share/evil.txt"},
      {"..\\..\\evil.txt", "../../evil.txt"},
      {"a:b", "a:b"},
      {"dir/CON.txt", "dir/CON.txt"},
      {"x.", "x."},
      {"bell\x07.txt", "bell\x07.txt"},
      {"new\nline", "new\nline"},
  };
  for (const auto& [name, refused] : names) {
    for (const auto& [field, item] : through_every_field(name)) {
      SCOPED_TRACE(field + ": " + refused);
      const auto outcome = unpack(testing::build_zip({item}));
      ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
      EXPECT_EQ(outcome.report->unsafe_paths, std::vector<std::string>{refused});
      EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "sentinel.txt"}));
    }
  }
}

TEST_F(ZipHostileTest, LinksAreNeverMadeAndNothingIsWrittenThroughThem) {
  const auto zip = testing::build_zip({
      {.name = "up", .data = "../..", .external = 0120777u << 16},
      {.name = "up/evil.txt", .data = "through the link?"},
      {.name = "abs", .data = "/etc/passwd", .external = 0120777u << 16},
  });
  const auto outcome = unpack(zip);
  ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
  EXPECT_EQ(outcome.report->links_skipped, (std::vector<std::string>{"up", "abs"}));
  EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "out/up/", "out/up/evil.txt", "sentinel.txt"}));
}

TEST_F(ZipHostileTest, SharedDataLiesAndBombsAreStopped) {
  ExtractOptions tight;
  tight.limits = {.ratio = 10, .floor_bytes = 64 * 1024, .max_entries = 5, .max_bytes = 0};
  const std::string zeros(3'000'000, '\0');
  ZipItem understated = testing::deflated("a.bin", zeros);
  understated.stated_size = 100;
  std::vector<ZipItem> overlap_bomb = {testing::deflated("a0", zeros)};
  // The classic overlap bomb: many central records of one name pointing at the same data.
  for (std::size_t i = 1; i < 50; ++i) overlap_bomb.push_back({.name = "a0", .data = overlap_bomb[0].data, .method = 8,
                                                               .plain = zeros, .local_of = 0});
  std::vector<ZipItem> many;
  for (char c = 'm'; c < 'w'; ++c) many.push_back({.name = std::string(1, c), .data = "x"});
  struct Case {
    std::string what;
    testing::Bytes zip;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"understated size", testing::build_zip({understated}), ErrorKind::Corrupted},
      {"overlapping entries", testing::build_zip(overlap_bomb), ErrorKind::Corrupted},
      {"ratio bomb", testing::build_zip({testing::deflated("a.bin", zeros)}), ErrorKind::Limit},
      {"too many entries", testing::build_zip(many), ErrorKind::Limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = unpack(c.zip, tight);
    ASSERT_FALSE(outcome.report.has_value());
    EXPECT_EQ(outcome.report.error().kind(), c.kind) << outcome.report.error().message();
    for (const auto& name : outcome.tree) EXPECT_FALSE(name.starts_with("out/a")) << name;
  }
}

}  // namespace
}  // namespace kovra
