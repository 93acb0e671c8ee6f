#include "core/formats/entry_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>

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
  auto big = testing::ZipItem{.name = "big.bin", .data = "x"};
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

}  // namespace
}  // namespace kovra
