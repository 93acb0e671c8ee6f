// What an archive cannot do to the computer it is unpacked on, whatever its format: write
// through a symbolic link that already stands in the destination, or cost memory by the square of
// an entry name thousands of folders deep.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/jobs/listing.hpp"
#include "core/jobs/pack.hpp"
#include "core/kvip/repair.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

Result<ExtractReport> unpack(const fs::path& archive, const fs::path& out, ConflictMode conflict) {
  auto listed = list_archive_entries(archive, {});
  if (!listed) return fail(listed.error());
  const CancelFlag cancel{0};
  ExtractOptions options;
  options.conflict = conflict;
  return extract_any_archive(*listed, out, options, {}, cancel);
}

// ---- A link in the destination ----

// OUT/sub is a link to a folder outside OUT; the archive holds sub/x.txt and ok.txt.
class PlantedLinkTest : public ::testing::Test {
 protected:
  PlantedLinkTest() {
    tree_.file("src/sub/x.txt", "through the link");
    tree_.file("src/ok.txt", "ok");
    tree_.folder("outside");
  }

  fs::path pack(ArchiveFormat format) {
    const fs::path archive = tree_.at(std::string("archive.") + std::string(archive_format_extension(format)));
    PackOptions options;
    options.format = format;
    options.level = CompressionLevel::Fast;
    const CancelFlag cancel{0};
    auto packed = run_pack_job({tree_.at("src/sub"), tree_.at("src/ok.txt")}, archive, options, {}, cancel);
    EXPECT_TRUE(packed.has_value()) << packed.error().message();
    return archive;
  }

  fs::path planted_destination() {
    fs::remove_all(tree_.at("out"));
    tree_.folder("out");
    fs::create_directory_symlink(tree_.at("outside"), tree_.at("out/sub"));
    return tree_.at("out");
  }

  void expect_nothing_outside() const { EXPECT_TRUE(fs::is_empty(tree_.at("outside"))); }

  TempTree tree_{"planted-link"};
};

TEST_F(PlantedLinkTest, NoFormatAndNoConflictModeWritesThroughIt) {
  const ArchiveFormat formats[] = {ArchiveFormat::Kovra, ArchiveFormat::Zip, ArchiveFormat::SevenZ,
                                   ArchiveFormat::Tar, ArchiveFormat::TarGz};
  for (const ArchiveFormat format : formats) {
    const fs::path archive = pack(format);
    for (const ConflictMode conflict : {ConflictMode::rename, ConflictMode::overwrite, ConflictMode::skip}) {
      SCOPED_TRACE(std::string(archive_format_label(format)) + " conflict " + std::to_string(static_cast<int>(conflict)));
      const fs::path out = planted_destination();
      const auto report = unpack(archive, out, conflict);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      expect_nothing_outside();
      // The folder entry "sub" is the link itself: refused too, so its time is never set through it.
      EXPECT_NE(std::ranges::find(report->unsafe_paths, "sub/x.txt"), report->unsafe_paths.end());
      for (const std::string& name : report->unsafe_paths) EXPECT_TRUE(name == "sub" || name == "sub/x.txt") << name;
      const std::string link = path_to_utf8(out / "sub");
      EXPECT_TRUE(std::ranges::any_of(report->warnings, [&](const std::string& warning) {
        return warning.starts_with("sub/x.txt: ") && warning.find(link) != std::string::npos;
      }));
      EXPECT_EQ(testing::read_whole_file(out / "ok.txt"), "ok");
    }
  }
}

TEST_F(PlantedLinkTest, RepairListsTheEntryAsLostAndWritesNothingThroughIt) {
  const auto bytes = testing::build_test_archive({{"sub/x.txt", "through the link"}, {"ok.txt", "ok"}},
                                                 {.protection = testing::Protection::keyless});
  testing::write_archive_file(tree_.at("damaged.kvip"), bytes);
  const fs::path out = planted_destination();
  const CancelFlag cancel{0};
  const auto report = repair_own_archive(tree_.at("damaged.kvip"), SecretBuffer{}, {}, out, {}, cancel);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  expect_nothing_outside();
  EXPECT_EQ(report->recovered, (std::vector<std::string>{"ok.txt"}));
  EXPECT_EQ(report->lost, (std::vector<std::string>{unsafe_name_note("sub/x.txt")}));
}

// A link to a file keeps its place: the entry of its name gets a numbered name in rename mode
// and the file it points to is never written.
TEST_F(PlantedLinkTest, ALinkToAFileIsNeverWrittenThrough) {
  const fs::path archive = pack(ArchiveFormat::Zip);
  const fs::path out = tree_.folder("out-file");
  tree_.file("outside/target.txt", "keep");
  fs::create_symlink(tree_.at("outside/target.txt"), out / "ok.txt");
  const auto report = unpack(archive, out, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(testing::read_whole_file(tree_.at("outside/target.txt")), "keep");
}

// ---- A name thousands of folders deep ----

// Runs `body` in a child whose address space is capped: what a test measures of its own memory.
bool passes_within(std::uint64_t bytes, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::mallopt(M_ARENA_MAX, 2);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    bool passed = false;
    try {
      passed = body();
    } catch (...) {
    }
    ::_exit(passed ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string deep_name() {
  std::string name;
  for (int level = 0; level < 15'900; ++level) name += "a/";
  return name + "deep.txt";
}

template <class Byte>
void write_bytes(const fs::path& path, const std::vector<Byte>& bytes) {
  testing::write_archive_file(path, std::as_bytes(std::span(bytes)));
}

// 31.8 KB of name, under the 32,000-byte limit: the name is refused by the file system (or
// written), the other entry is extracted, and it all fits an address space of 2 GiB (threads,
// their stacks and the allocator's arenas included, with room to spare) where it
// took more than 4 GiB.
TEST(DeepNameTest, EveryFormatHandlesTheDeepestLegalNameInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#endif
  TempTree tree("deep-name");
  const std::string name = deep_name();
  write_bytes(tree.at("deep.zip"), testing::build_zip({{.name = name, .data = "deep"}, {.name = "ok.txt", .data = "ok"}}));
  testing::TarBuilder tar;
  tar.pax({{"path", name}}).file("placeholder", "deep").file("ok.txt", "ok").end();
  write_bytes(tree.at("deep.tar"), tar.bytes());
  write_bytes(tree.at("deep.kvip"), testing::build_test_archive({{name, "deep"}, {"ok.txt", "ok"}},
                                                                {.protection = testing::Protection::unprotected}));
  for (const char* input : {"deep.zip", "deep.tar", "deep.kvip"}) {
    SCOPED_TRACE(input);
    const fs::path out = tree.at(std::string("out-") + input);
    EXPECT_TRUE(passes_within(2ull << 30, [&] {
      const auto report = unpack(tree.at(input), out, ConflictMode::rename);
      return report.has_value() && report->files == 2 && fs::exists(out / "ok.txt");
    }));
    EXPECT_EQ(testing::read_whole_file(out / "ok.txt"), "ok");
  }
}

}  // namespace
}  // namespace kovra
