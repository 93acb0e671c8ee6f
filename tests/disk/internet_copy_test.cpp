/*
 * Checks how one archive entry is copied into a new folder of its own and marked as coming from
 * the Internet. Each test hands mark_from_internet a scratch folder and a set of zone stream
 * callbacks, then looks at the files on disk and at the marks kept in memory. The copy itself is
 * real; only the stream is imitated, so a refused write can be provoked at will.
 */
#include "core/disk/internet_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::ScratchDir;

// Zone streams kept in memory, so the marking rules show on any system.
struct MemoryZones {
  // Written content by stream path, as given to the write callback; a second write to the same
  // path replaces the first.
  std::map<std::filesystem::path, std::string> streams;
  // When false, each write fails with permission_denied and nothing is recorded.
  bool writable = true;

  // The write callback captures this, so the object must outlive the returned system and must not
  // be moved meanwhile; the tests declare it before the place that holds the callbacks. The two
  // reading callbacks answer with nothing, whatever was written.
  ZoneStreamSystem system() {
    return {[](const std::filesystem::path&) -> std::optional<std::uint64_t> { return std::nullopt; },
            [](const std::filesystem::path&, std::size_t) -> IoResult<std::string> { return std::string(); },
            [this](const std::filesystem::path& stream, std::string_view content) {
              if (!writable) return std::make_error_code(std::errc::permission_denied);
              streams[stream] = std::string(content);
              return std::error_code();
            }};
  }
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The same entry is copied twice to show that the folders differ: the prefix and 12 lowercase hex
// digits, directly under the given place. The docs/ part of the name is dropped.
TEST(InternetCopyTest, CopiesUnderTheEntryNameIntoAFreshMarkedFolder) {
  ScratchDir temp;
  MemoryZones zones;
  const InternetCopyPlace place{temp.path(), zones.system()};
  const auto bytes = testing::bytes_of("%PDF-1.7");
  const auto first = mark_from_internet("docs/report.pdf", bytes, std::nullopt, place);
  const auto second = mark_from_internet("docs/report.pdf", bytes, std::string("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=x\r\n"), place);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->parent_path(), second->parent_path());
  for (const auto& copy : {*first, *second}) {
    EXPECT_EQ(copy.filename(), "report.pdf");
    EXPECT_EQ(copy.parent_path().parent_path(), temp.path());
    const std::string folder = copy.parent_path().filename().string();
    EXPECT_EQ(folder.size(), kInternetCopyFolderPrefix.size() + 12);
    EXPECT_TRUE(folder.starts_with(kInternetCopyFolderPrefix));
    EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", kInternetCopyFolderPrefix.size()), std::string::npos);
    EXPECT_EQ(read_text(copy), "%PDF-1.7");
  }
  // Without a mark from the archive the default is written: 14 + 2 bytes for the first line and 8
  // + 2 for the second, 26 in all. A mark that is passed in is written unchanged, HostUrl
  // included.
  EXPECT_EQ(zones.streams.at(zone_identifier_path(*first)), "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_EQ(zones.streams.at(zone_identifier_path(*first)).size(), 26u);
  EXPECT_EQ(zones.streams.at(zone_identifier_path(*second)), "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=x\r\n");
}

TEST(InternetCopyTest, NamesWithoutALastPieceBecomePlikAndUnsafeNamesAreRefused) {
  ScratchDir temp;
  MemoryZones zones;
  const InternetCopyPlace place{temp.path(), zones.system()};
  const auto bytes = testing::bytes_of("x");
  for (const std::string_view name : {"", "a/..", "folder/"}) {
    const auto copy = mark_from_internet(name, bytes, std::nullopt, place);
    ASSERT_TRUE(copy) << name;
    EXPECT_EQ(copy->filename(), "plik") << name;
  }
  // Three copies named plik give three streams, since each lies in its own folder and none
  // replaces another.
  EXPECT_EQ(zones.streams.size(), 3u);
  // Only the last piece becomes the file name, and CON with any extension is a device name on
  // Windows, so the copy is refused and the error names the piece.
  const auto refused = mark_from_internet("dir/CON.txt", bytes, std::nullopt, place);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("CON.txt"), std::string::npos) << refused.error();
}

TEST(InternetCopyTest, ACopyThatCannotBeMarkedIsRefusedAndLeavesNothing) {
  ScratchDir temp;
  MemoryZones zones;
  zones.writable = false;  // a file system without streams
  const InternetCopyPlace place{temp.path(), zones.system()};
  const auto copy = mark_from_internet("akta/umowa.docx", testing::bytes_of("PK"), std::nullopt, place);
  ASSERT_FALSE(copy);
  EXPECT_TRUE(copy.error().starts_with("Nie oznaczono kopii jako pobranej z Internetu")) << copy.error();
  EXPECT_NE(copy.error().find("umowa.docx:Zone.Identifier"), std::string::npos) << copy.error();
  // The mark is written after the copy exists, so a failure has to remove both the file and its
  // folder.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the unmarked copy and its folder are gone";
}

}  // namespace
}  // namespace kovra
