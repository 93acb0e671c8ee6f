#include "core/formats/entry_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/own_archive_fixture.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/sevenz_builder.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using testing::ScratchDir;

std::filesystem::path write_archive(const ScratchDir& dir, std::string_view name, std::string_view bytes) {
  const auto path = dir.path() / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string as_text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ArchiveListing listing_of(std::filesystem::path path, ArchiveFormat format) {
  ArchiveListing listing;
  listing.path = std::move(path);
  listing.format = format;
  return listing;
}

TEST(EntryPreviewTest, ReadsZipAnd7zEntriesByTheirListedName) {
  ScratchDir dir;
  const auto zip = testing::build_zip({testing::deflated("docs/a.txt", "alpha alpha alpha"),
                                       testing::ZipItem{.name = "win\\b.txt", .data = "beta"}});
  const auto sevenz = testing::SevenZBuilder().file("docs/a.txt", "gamma").file("c.txt", "delta").bytes();
  struct Case {
    std::filesystem::path path;
    ArchiveFormat format;
    std::vector<std::pair<std::string_view, std::string_view>> entries;
  };
  const std::vector<Case> cases{
      {write_archive(dir, "a.zip", {reinterpret_cast<const char*>(zip.data()), zip.size()}), ArchiveFormat::Zip,
       {{"docs/a.txt", "alpha alpha alpha"}, {"win/b.txt", "beta"}}},
      {write_archive(dir, "a.7z", sevenz), ArchiveFormat::SevenZ, {{"docs/a.txt", "gamma"}, {"c.txt", "delta"}}},
  };
  for (const auto& [path, format, entries] : cases) {
    const ArchiveListing listing = listing_of(path, format);
    for (const auto& [name, content] : entries) {
      const auto bytes = read_entry_for_preview(listing, name);
      ASSERT_TRUE(bytes) << name << ": " << bytes.error().message();
      EXPECT_EQ(as_text(*bytes), content);
    }
    const auto missing = read_entry_for_preview(listing, "docs");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Brak pliku docs w archiwum.");
  }
}

TEST(EntryPreviewTest, RefusesLargeAndLockedEntriesAndOtherFormats) {
  ScratchDir dir;
  // Deflated: a stored entry's size is the length of its data, whatever its records state.
  auto big = testing::deflated("big.bin", "x");
  big.stated_size = kEntryPreviewMaxBytes + 1;
  const auto zip = testing::build_zip({big, testing::ZipItem{.name = "locked.txt", .data = "????", .flags = 1}});
  const auto zip_path = write_archive(dir, "b.zip", {reinterpret_cast<const char*>(zip.data()), zip.size()});
  const std::vector<std::tuple<std::filesystem::path, ArchiveFormat, std::string_view, ErrorKind, std::string>> cases{
      {zip_path, ArchiveFormat::Zip, "big.bin", ErrorKind::Limit,
       "Przerwano ze względów bezpieczeństwa: plik ma 67108865 B - za duży do podglądu"},
      {zip_path, ArchiveFormat::Zip, "locked.txt", ErrorKind::InvalidInput,
       "Archiwum jest zaszyfrowane. Podaj hasło."},
      {write_archive(dir, "c.tar", std::string(1024, '\0')), ArchiveFormat::Tar, "a.txt",
       ErrorKind::Unsupported, "Nieobsługiwane: podglad pojedynczego pliku w formacie TAR"},
  };
  for (const auto& [path, format, name, kind, message] : cases) {
    const auto bytes = read_entry_for_preview(listing_of(path, format), name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().kind(), kind) << name;
    EXPECT_EQ(bytes.error().message(), message) << name;
  }
}

using testing::ArchiveBytes;
using testing::ArchivePlan;
using testing::Protection;

class OwnEntryPreviewTest : public testing::OwnArchiveTest {
 protected:
  Result<std::vector<std::byte>> preview(const ArchiveBytes& bytes, std::string_view name, std::string_view password = {}) {
    const auto opened = open(bytes, password);
    EXPECT_TRUE(opened.has_value()) << opened.error().message();
    if (!opened) return fail(opened.error());
    return read_entry_for_preview(*opened, name);
  }
};

// An entry of several frames among others, in every kind of protection, in a padded archive and
// behind an executable: exactly its bytes, read with the keys the archive was opened with.
TEST_F(OwnEntryPreviewTest, ReadsOneEntryWithTheKeysOfTheOpenedArchive) {
  const std::string long_text = testing::noise(10'000, 7);
  const std::vector<testing::ArchiveItem> items{
      {"docs", "", true}, {"docs/first.txt", "pierwszy"}, {"docs/long.bin", long_text}, {"pusty.txt", ""},
      {"zażółć.txt", "polskie litery"}};
  struct Case {
    std::string_view label;
    ArchivePlan plan;
    std::string_view password;
    std::string prefix;
  };
  const std::vector<Case> cases{
      {"unprotected", {.protection = Protection::unprotected, .block_size = 4096}, {}, {}},
      {"keyless, padded", {.protection = Protection::keyless, .block_size = 4096, .padding = true}, {}, {}},
      {"password", {.protection = Protection::password, .block_size = 4096, .password = "hasło"}, "hasło", {}},
      {"cascade, stored", {.protection = Protection::password, .suite = CipherSuite::Cascade3, .block_size = 3000,
                           .compress = false, .password = "p"}, "p", {}},
      {"behind an executable", {.block_size = 4096}, {}, "MZ" + std::string(100, '\x90')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto prefix = testing::bytes_of(c.prefix);
    ArchiveBytes bytes(prefix.begin(), prefix.end());
    const ArchiveBytes archive = testing::build_test_archive(items, c.plan);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    for (const auto& [name, content] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"docs/long.bin", long_text}, {"docs/first.txt", "pierwszy"}, {"pusty.txt", ""},
             {"zażółć.txt", "polskie litery"}}) {
      const auto read = preview(bytes, name, c.password);
      ASSERT_TRUE(read.has_value()) << name << ": " << read.error().message();
      EXPECT_EQ(as_text(*read), content) << name;
    }
  }
}

// What the manifest or the medium says wrongly is refused with its message, before anything of
// the entry is handed out.
TEST_F(OwnEntryPreviewTest, RefusesMissingLargeDamagedAndForgedEntries) {
  const std::vector<testing::ArchiveItem> items{{"a.txt", "pierwszy plik"}, {"b.txt", testing::noise(5000, 2)},
                                                {"folder", "", true}};
  const auto edited = [&](std::function<void(Manifest&)> edit, std::uint32_t block_size = 4096) {
    return testing::build_test_archive(items, {.block_size = block_size, .edit_manifest = std::move(edit)});
  };
  ArchiveBytes damaged = edited({});
  damaged[testing::layout_of(damaged).data_frames[2] + kFrameHeaderSize + 5] ^= std::byte{0x01};
  struct Case {
    std::string_view label;
    ArchiveBytes archive;
    std::string_view name;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {"missing", edited({}), "c.txt", ErrorKind::InvalidInput, "Brak pliku c.txt w archiwum."},
      {"a folder", edited({}), "folder", ErrorKind::InvalidInput, "Brak pliku folder w archiwum."},
      {"name in another case", edited({}), "A.txt", ErrorKind::InvalidInput, "Brak pliku A.txt w archiwum."},
      // The size the manifest states is refused before a frame is read: two frames of the
      // largest block could hold it.
      {"stated over the limit",
       edited([](Manifest& m) {
         m.entries[0].size = 0;
         m.entries[0].frames = 0;
         m.entries[1].first_frame = 0;
         m.entries[1].frames = 2;
         m.entries[1].size = kEntryPreviewMaxBytes + 1;
       }, kMaxBlockSize),
       "b.txt", ErrorKind::Limit, "Przerwano ze względów bezpieczeństwa: plik ma 67108865 B - za duży do podglądu"},
      {"damaged frame", damaged, "b.txt", ErrorKind::Corrupted,
       "Archiwum jest uszkodzone: suma CRC32C ramki 2 sie nie zgadza (uszkodzony nosnik?)"},
      {"frame of another entry", edited([](Manifest& m) { m.entries[1].offset = m.entries[0].offset; }), "b.txt",
       ErrorKind::Tampered, "Naruszona integralność archiwum: ramka jest nie na swoim miejscu"},
      {"longer than listed", edited([](Manifest& m) { m.entries[0].size = 5; }), "a.txt", ErrorKind::Tampered,
       "Naruszona integralność archiwum: plik a.txt jest dłuższy, niż podaje spis"},
      {"shorter than listed", edited([](Manifest& m) { m.entries[0].size = 20; }), "a.txt", ErrorKind::Tampered,
       "Naruszona integralność archiwum: SHA-256 pliku a.txt się nie zgadza"},
      {"other digest", edited([](Manifest& m) { m.entries[0].sha256 = m.entries[1].sha256; }), "a.txt",
       ErrorKind::Tampered, "Naruszona integralność archiwum: SHA-256 pliku a.txt się nie zgadza"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = preview(c.archive, c.name);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind);
    EXPECT_EQ(read.error().message(), c.message);
  }
}

}  // namespace
}  // namespace kovra
