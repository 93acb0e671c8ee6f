#include "core/jobs/listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/formats/detect.hpp"
#include "core/formats/probe.hpp"
#include "core/formats/reader.hpp"
#include "core/kvip/volumes.hpp"
#include "core/jobs/pack.hpp"
#include "tests/support/format_samples.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/many_entries_tar.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/sevenz_builder.hpp"

namespace kovra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::tar_archive;
using testing::text_bytes;

struct Sample {
  std::string name;
  Bytes bytes;
};

Bytes iso_image() {
  Bytes iso(32774, 0);
  const std::string_view magic = "CD001";
  std::copy(magic.begin(), magic.end(), iso.begin() + 32769);
  return iso;
}

// A small unencrypted archive of each format other than the own one.
Sample sample_of(ArchiveFormat format) {
  const Bytes text = text_bytes(std::string(300, 'k'));
  const Bytes filler(32, 0);
  switch (format) {
    case ArchiveFormat::Zip: return {"a.zip", testing::zip_archive()};
    case ArchiveFormat::SevenZ: return {"a.7z", text_bytes(testing::SevenZBuilder().file("a.txt", std::string(300, 'k')).bytes())};
    case ArchiveFormat::Tar: return {"a.tar", tar_archive()};
    case ArchiveFormat::TarGz: return {"a.tar.gz", testing::gzip(tar_archive())};
    case ArchiveFormat::TarBz2: return {"a.tar.bz2", testing::bzip2(tar_archive())};
    case ArchiveFormat::TarXz: return {"a.tar.xz", testing::xz(tar_archive())};
    case ArchiveFormat::TarZst: return {"a.tar.zst", testing::zstd(tar_archive())};
    case ArchiveFormat::Gz: return {"a.txt.gz", testing::gzip(text)};
    case ArchiveFormat::Bz2: return {"a.txt.bz2", testing::bzip2(text)};
    case ArchiveFormat::Xz: return {"a.txt.xz", testing::xz(text)};
    case ArchiveFormat::Zst: return {"a.txt.zst", testing::zstd(text)};
    case ArchiveFormat::Rar: return {"a.rar", concat(text_bytes("Rar!\x1A\x07"), filler)};
    case ArchiveFormat::Iso: return {"a.iso", iso_image()};
    case ArchiveFormat::Cab: return {"a.cab", concat(text_bytes("MSCF"), filler)};
    case ArchiveFormat::Other: return {"a.cpio", text};
    case ArchiveFormat::Kovra: break;
  }
  return {};
}

bool reads_through_system_tool(ArchiveFormat format) {
  return format == ArchiveFormat::Rar || format == ArchiveFormat::Iso || format == ArchiveFormat::Cab ||
         format == ArchiveFormat::Other;
}

class ArchiveFormatTableTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const Sample& sample) {
    const auto path = scratch_.path() / sample.name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<std::streamsize>(sample.bytes.size()));
    return path;
  }

  Result<ExtractReport> test_extract(const ArchiveContents& contents) {
    return extract_any_archive(contents, std::nullopt, {}, {}, cancel_);
  }

  template <class T>
  static void expect_not_readable(const Result<T>& result, ArchiveFormat format) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), format_not_readable(format)) << result.error().message();
  }

  testing::ScratchDir scratch_;
  const CancelFlag cancel_{0};
};

// Every format other than the own one is listed and extracted by its reader, or refused on both
// roads with the same not-readable answer: no caller meets a half-registered reader.
TEST_F(ArchiveFormatTableTest, EveryOtherFormatIsReadOrRefusedAsNotReadable) {
  for (std::uint8_t code = 1; code < kArchiveFormatCount; ++code) {
    const ArchiveFormat format = archive_format_from_code(code).value();
    SCOPED_TRACE(std::string(archive_format_name(format)));
    const auto path = write(sample_of(format));
    ASSERT_EQ(detect_archive_format(path), format);
    const FormatReader& reader = format_reader(format);
    ASSERT_EQ(reader.list == nullptr, reader.extract == nullptr);
    if (reader.list && reads_through_system_tool(format)) {
      // These samples carry little more than a signature: whatever the tool (or its absence
      // under Wine) answers, the format is read. tests/formats/tool_read_test.cpp reads real ones.
      const auto listed = list_archive_entries(path, {});
      if (!listed) {
        EXPECT_NE(listed.error(), format_not_readable(format));
      }
    } else if (reader.list) {
      const auto listed = list_archive_entries(path, {});
      ASSERT_TRUE(listed.has_value()) << listed.error().message();
      EXPECT_EQ(contents_format(*listed), format);
      const auto report = test_extract(*listed);
      EXPECT_TRUE(report.has_value()) << report.error().message();
    } else {
      expect_not_readable(list_archive_entries(path, {}), format);
      ArchiveListing listing;
      listing.path = path;
      listing.format = format;
      expect_not_readable(test_extract(std::move(listing)), format);
    }
    // Only the reader of ZIP or 7z can tell how the archive is protected; the other formats
    // carry no encryption of their own, which the probe says without a reader.
    const bool own_encryption = format == ArchiveFormat::Zip || format == ArchiveFormat::SevenZ;
    EXPECT_EQ(reader.protection != nullptr, reader.list != nullptr || !own_encryption);
    const auto probed = probe_archive_protection(path);
    if (!reader.protection) {
      expect_not_readable(probed, format);
      continue;
    }
    ASSERT_TRUE(probed.has_value()) << probed.error().message();
    EXPECT_EQ(probed->format, format);
    EXPECT_EQ(probed->label, kNoEncryptionLabel);
    EXPECT_FALSE(probed->encrypted);
  }
}

// The own format's row holds only its probe: the listing is the opened archive, which the
// extraction takes from there.
TEST_F(ArchiveFormatTableTest, OwnArchiveIsProbedListedAndTested) {
  const std::vector<testing::ArchiveItem> items = {{"folder", "", true, 0x10}, {"folder/a.txt", "abc"}, {"b.txt", "de"}};
  const auto bytes = testing::build_test_archive(items, {});
  const auto path = scratch_.path() / "a.kvip";
  testing::write_archive_file(path, bytes);

  const auto probed = probe_archive_protection(path);
  ASSERT_TRUE(probed.has_value()) << probed.error().message();
  EXPECT_EQ(probed->format, ArchiveFormat::Kovra);
  EXPECT_EQ(probed->label, kNoEncryptionLabel);
  EXPECT_TRUE(probed->factors.empty());

  const auto listed = list_archive_entries(path, {});
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  ASSERT_TRUE(std::holds_alternative<OwnListing>(*listed));
  EXPECT_EQ(contents_format(*listed), ArchiveFormat::Kovra);
  EXPECT_EQ(contents_entries(*listed).size(), 3u);
  const auto report = test_extract(*listed);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->files, 2u);
  EXPECT_EQ(report->verified, 2u);
  EXPECT_EQ(report->bytes, 5u);
}

// An archive cut into three numbered parts reads as one from its first part; with its middle part
// cut short, the damage each format meets names that part, not a missing later one.
TEST_F(ArchiveFormatTableTest, PartsReadAsOneAndACutPartIsNamed) {
  std::vector<Sample> samples;
  for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::SevenZ, ArchiveFormat::TarGz,
                                     ArchiveFormat::TarXz, ArchiveFormat::Gz}) {
    samples.push_back(sample_of(format));
  }
  const auto own = testing::build_test_archive({{"folder", "", true, 0x10}, {"folder/a.txt", std::string(200, 'a')}}, {});
  samples.push_back({"a.kvip", Bytes(reinterpret_cast<const unsigned char*>(own.data()),
                                     reinterpret_cast<const unsigned char*>(own.data()) + own.size())});
  // Listed, then tested: a format that reads its data only while extracting fails there.
  const auto read = [&](const std::filesystem::path& path) -> Status {
    const auto listed = list_archive_entries(path, {});
    if (!listed) return fail(listed.error());
    const auto report = test_extract(*listed);
    if (!report) return fail(report.error());
    return {};
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    const std::size_t part_size = (sample.bytes.size() + 2) / 3;
    std::vector<Sample> parts;
    for (std::size_t at = 0; at < sample.bytes.size(); at += part_size) {
      const auto from = sample.bytes.begin() + static_cast<std::ptrdiff_t>(at);
      const auto to = sample.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + part_size, sample.bytes.size()));
      parts.push_back({sample.name + ".00" + std::to_string(parts.size() + 1), Bytes(from, to)});
    }
    ASSERT_EQ(parts.size(), 3u);
    for (const Sample& part : parts) write(part);
    const Status whole = read(scratch_.path() / parts[0].name);
    EXPECT_TRUE(whole.has_value()) << whole.error().message();
    parts[1].bytes.resize(part_size / 2);
    write(parts[1]);
    const CoreError named =
        CoreError::corrupted("czesc archiwum " + parts[1].name + " jest krotsza niz pozostale - ucieta albo uszkodzona");
    const Status cut = read(scratch_.path() / parts[0].name);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), named) << cut.error().message();
    // The probe reads no further than the protection needs; where that meets the damage, it too
    // names the part.
    const auto probed = probe_archive_protection(scratch_.path() / parts[0].name);
    if (!probed) {
      EXPECT_EQ(probed.error(), named) << probed.error().message();
    }
  }
}

// Contents opened for extraction are shown by visiting them: every readable format gives the
// entries its listing would hold, in the same order, whether it holds them (ZIP, 7z, ...) or its
// reader finds them as it reads (the TAR family).
TEST_F(ArchiveFormatTableTest, VisitingOpenedContentsGivesTheListedEntries) {
  for (std::uint8_t code = 1; code < kArchiveFormatCount; ++code) {
    const ArchiveFormat format = archive_format_from_code(code).value();
    if (!format_reader(format).list || reads_through_system_tool(format)) continue;
    SCOPED_TRACE(std::string(archive_format_name(format)));
    const auto path = write(sample_of(format));
    const auto listed = list_archive_entries(path, {});
    const auto opened = open_archive_for_extraction(path, {});
    ASSERT_TRUE(listed.has_value() && opened.has_value());
    std::vector<Entry> visited;
    ASSERT_TRUE(visit_archive_entries(*opened, [&](const Entry& entry) -> Status {
      visited.push_back(entry);
      return {};
    }));
    const auto expected = contents_entries(*listed);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(visited, std::vector<Entry>(expected.begin(), expected.end()));
  }
}

// More members than an extraction takes are listed one by one, none kept, and the visitor's
// error stops the reading.
TEST_F(ArchiveFormatTableTest, MillionsOfTarMembersAreVisitedWithoutBeingKept) {
  const std::uint64_t members = 2'100'000;
  ASSERT_GT(members, kStandardMaxEntries);
  const auto path = scratch_.path() / "many.tar.zst";
  ASSERT_TRUE(testing::write_many_entries_tar_zst(path, members));
  const auto opened = open_archive_for_extraction(path, {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_TRUE(contents_entries(*opened).empty());

  std::uint64_t seen = 0;
  std::uint64_t folders = 0;
  std::string last;
  const auto visited = visit_archive_entries(*opened, [&](const Entry& entry) -> Status {
    if (seen == 1) {
      EXPECT_EQ(entry.path, testing::many_entries_name(1));
    }
    ++seen;
    if (entry.kind == EntryKind::Dir) ++folders;
    last = entry.path;
    return {};
  });
  ASSERT_TRUE(visited.has_value()) << visited.error().message();
  EXPECT_EQ(seen, members);
  EXPECT_EQ(folders, (members + testing::kManyEntriesPerFolder) / (testing::kManyEntriesPerFolder + 1));
  EXPECT_EQ(last, testing::many_entries_name(members - 1));

  seen = 0;
  const auto stopped = visit_archive_entries(*opened, [&](const Entry&) -> Status {
    if (++seen == 5) return fail(CoreError::cancelled());
    return {};
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(seen, 5u);
}

// A .tar.zst is found to hold too many entries only while it is unpacked: the refused run leaves
// nothing of its own in the folder, and what was there before stays.
TEST_F(ArchiveFormatTableTest, ARunRefusedByTheEntryLimitLeavesNothingOfItsOwn) {
  const auto path = scratch_.path() / "many.tar.zst";
  ASSERT_TRUE(testing::write_many_entries_tar_zst(path, 2'500));
  const auto opened = open_archive_for_extraction(path, {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  for (const bool folder_existed : {false, true}) {
    SCOPED_TRACE(folder_existed);
    const auto folder = scratch_.path() / "cel";
    std::filesystem::remove_all(folder);
    if (folder_existed) {
      std::filesystem::create_directories(folder / "d000000");
      std::ofstream(folder / "d000000" / "moje.txt") << "moje";
    }
    ExtractOptions options;
    options.limits.max_entries = 2'000;
    const auto refused = extract_any_archive(*opened, folder, options, {}, cancel_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(refused.error().detail(), "archiwum ma ponad 2000 pozycji");
    if (!folder_existed) {
      EXPECT_FALSE(std::filesystem::exists(folder));
      continue;
    }
    std::vector<std::filesystem::path> left;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) left.push_back(item.path());
    EXPECT_EQ(left, (std::vector<std::filesystem::path>{folder / "d000000", folder / "d000000" / "moje.txt"}));
  }
}

// Integrity is confirmed only where checksums covered every decoded byte: a zstd frame or an xz
// stream written without one leaves the files unconfirmed, even beside checked units.
TEST_F(ArchiveFormatTableTest, CompressedDataConfirmsFilesOnlyWhenEveryUnitHasAChecksum) {
  const Bytes tar = tar_archive();
  const Bytes text = text_bytes("pojedynczy strumien");
  struct Case {
    std::string name;
    Bytes bytes;
    std::uint64_t verified;
  };
  const std::vector<Case> cases = {
      {"a.tar", tar, 0},
      {"a.tar.gz", testing::gzip(tar), 1},
      {"a.tar.xz", testing::xz(tar), 1},
      {"b.tar.xz", testing::xz(tar, LZMA_CHECK_NONE), 0},
      {"a.tar.zst", testing::zstd(tar, true), 1},
      {"b.tar.zst", testing::zstd(tar), 0},
      {"c.tar.zst", concat(testing::zstd(Bytes(tar.begin(), tar.begin() + 512), true),
                           testing::zstd(Bytes(tar.begin() + 512, tar.end()))), 0},
      {"d.tar.zst", concat(testing::zstd(Bytes(tar.begin(), tar.begin() + 512), true),
                           testing::zstd(Bytes(tar.begin() + 512, tar.end()), true)), 1},
      {"a.txt.zst", testing::zstd(text, true), 1},
      {"b.txt.zst", testing::zstd(text), 0},
      {"b.txt.xz", testing::xz(text, LZMA_CHECK_NONE), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listed = list_archive_entries(write({c.name, c.bytes}), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto report = test_extract(*listed);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->files, 1u);
    EXPECT_EQ(report->verified, c.verified);
  }
}

// The .tar.zst the pack job writes: one flipped byte anywhere fails the test of the archive, or
// (where a flip changes nothing that decodes, the frame's checksum proves it) gives back exactly
// the files packed: neither verify nor unpack ever passes altered content on.
TEST_F(ArchiveFormatTableTest, EveryFlippedByteOfAPackedTarZstIsFound) {
  const auto sources = scratch_.path() / "zrodla";
  std::filesystem::create_directories(sources / "akta");
  std::ofstream(sources / "akta" / "a.txt", std::ios::binary) << "pierwszy plik, troche tekstu";
  std::ofstream(sources / "b.txt", std::ios::binary) << std::string(700, 'b');
  const auto archive = scratch_.path() / "male.tar.zst";
  PackOptions options;
  options.format = ArchiveFormat::TarZst;
  ASSERT_TRUE(run_pack_job({sources}, archive, options, {}, cancel_).has_value());
  std::string whole;
  {
    std::ifstream in(archive, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(whole.size(), 50u);
  ExtractOptions digests;
  digests.record_digests = true;
  const auto files_of = [&](const std::filesystem::path& path) -> Result<std::vector<FileDigest>> {
    auto listed = open_archive_for_extraction(path, {});
    if (!listed) return fail(listed.error());
    auto report = extract_any_archive(*listed, std::nullopt, digests, {}, cancel_);
    if (!report) return fail(report.error());
    return report->digests;
  };
  const auto packed = files_of(archive);
  ASSERT_TRUE(packed.has_value()) << packed.error().message();
  ASSERT_EQ(packed->size(), 2u);
  const auto flipped_path = scratch_.path() / "uszkodzone.tar.zst";
  std::size_t passed = 0;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE(at);
    std::string flipped = whole;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
    std::ofstream(flipped_path, std::ios::binary | std::ios::trunc) << flipped;
    const auto files = files_of(flipped_path);
    if (!files) continue;
    ++passed;
    EXPECT_EQ(*files, *packed);
  }
  EXPECT_LE(passed, 2u) << "a flip passes only where it changes nothing that decodes";
}

}  // namespace
}  // namespace kovra
