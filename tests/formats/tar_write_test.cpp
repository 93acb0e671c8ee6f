/*
 * Packs scratch files and folders into one output file, reads its bytes back and checks them as
 * 512-byte TAR records. The layout tests use plain archives; the compressed ones decode each unit
 * and compare it with a block of the plain stream or count the units. Every write goes through the
 * fixture's write(), which puts the bytes into archive_ and so replaces those of the previous
 * call. A Record is only a view, so the stream under it has to stay alive and unchanged while it
 * is used.
 */
#include "core/formats/tar_write.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/codecs/stream_encoder.hpp"
#include "core/formats/tar_compress.hpp"
#include "core/formats/tar_header.hpp"
#include "tests/support/compressed_units.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::Bytes;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kFileTime1970 = 116'444'736'000'000'000;  // 1970-01-01 as a Windows file time

// Takes the whole span, NUL bytes included, so that padding can be compared as well as text.
std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The 512-byte record at `index` of a TAR stream and its fields.
struct Record {
  std::span<const std::byte, kTarBlockBytes> bytes;

  std::string field(TarField field) const { return text_of(tar_field(bytes, field)); }
  std::string name() const { return tar_text(tar_field(bytes, kTarName)); }
  char type() const { return static_cast<char>(bytes[kTarTypeFlag.offset]); }
  std::uint64_t size() const { return parse_tar_unsigned(tar_field(bytes, kTarSize)).value_or(~0ull); }
  std::int64_t mtime() const { return parse_tar_signed(tar_field(bytes, kTarMtime)).value_or(-1); }
};

// Records are counted from 0, so index 2 starts at byte 1024. The stream must reach the end of the
// wanted record.
Record record(const Bytes& stream, std::size_t index) {
  EXPECT_LE((index + 1) * kTarBlockBytes, stream.size());
  return {std::span<const std::byte, kTarBlockBytes>(stream.data() + index * kTarBlockBytes, kTarBlockBytes)};
}

std::string zeros(std::size_t count) { return std::string(count, '\0'); }

class TarWriteTest : public ::testing::Test {
 protected:
  // The source gets a numbered name of its own on disk, so entry names such as "" or "../x" can be
  // tested without touching the file system. Size and time come from the arguments, not from the
  // disk, which lets a test change the size afterwards to imitate a file that grew or shrank.
  PackEntry file_entry(std::string name, std::string_view content, std::uint64_t modified = kFileTime1970) {
    const auto source = tree_.file("zrodla/" + std::to_string(sources_++), content);
    return {source, std::move(name), content.size(), 0, modified, 32, false};
  }
  // A folder has no source to open: its path is empty and its size is 0.
  static PackEntry folder_entry(std::string name, std::uint64_t modified = kFileTime1970) {
    return {{}, std::move(name), 0, 0, modified, 16, true};
  }

  // The writer's result, with the archive's bytes in archive_.
  Result<FormatWriteResult> write(ArchiveFormat format, const std::vector<PackEntry>& entries,
                                  std::uint64_t threads = 2, const ProgressCallback& progress = {},
                                  const TarBlockCompressor* compress = nullptr) {
    const std::filesystem::path path = out_.path() / "archiwum";
    // The same path serves each call, so what an earlier write left behind has to be cut off
    // first.
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file.has_value());
    const std::optional<SecretBuffer> no_password;
    const FormatWriteRequest request{format,   CompressionLevel::Fast, no_password, false,   threads,
                                     entries,  total_entry_bytes(entries), progress, cancel_, *file};
    // With a compressor given, the block pipeline runs with that one instead of the format's own,
    // which is how a test makes a chosen block fail.
    auto written = compress ? write_tar_blocks(request, *compress) : write_tar_family(request);
    // Closed before the bytes are read back by path. This happens after a failed write too, so a
    // test can see how much had been written by then.
    file->close();
    const std::string bytes = testing::contents(path);
    archive_.assign(reinterpret_cast<const std::byte*>(bytes.data()),
                    reinterpret_cast<const std::byte*>(bytes.data() + bytes.size()));
    return written;
  }

  // The TAR stream of a plain archive.
  Bytes plain_stream(const std::vector<PackEntry>& entries) {
    auto written = write(ArchiveFormat::Tar, entries);
    EXPECT_TRUE(written.has_value()) << written.error().message();
    return archive_;
  }

  testing::TempTree tree_{"tar-write"};
  testing::ScratchDir out_;
  // 0 lets the writer run and 1 cancels it. It belongs to the fixture so that a progress callback
  // can set it in the middle of a write.
  CancelFlag cancel_{0};
  Bytes archive_;
  // Number of the next source file, so that no two calls of file_entry share one.
  int sources_ = 0;
};

TEST_F(TarWriteTest, AnEmptyListIsTheEndOfArchiveAlone) {
  // Two zero records and nothing else. The compressed form still has one unit that holds them, not
  // an empty file.
  EXPECT_EQ(text_of(plain_stream({})), zeros(1024));
  ASSERT_TRUE(write(ArchiveFormat::TarZst, {}).has_value());
  const auto units = testing::decode_units(ArchiveFormat::TarZst, archive_);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(text_of(units[0]), zeros(1024));
}

TEST_F(TarWriteTest, EntryHeadersOfTheGnuForm) {
  // 42 seconds after 1970 is 52 in octal (5 x 8 + 2), which is what the time field is checked for
  // below.
  const Bytes stream = plain_stream({folder_entry("docs"), file_entry("docs/a.txt", "dane", kFileTime1970 + 42 * kTicksPerSecond)});
  // Folder header, file header, one data record and the two end records. The folder takes no data
  // record.
  ASSERT_EQ(stream.size(), 512 + 512 + 512 + 1024u);
  const Record folder = record(stream, 0);
  // The folder's name gains a slash that the entry did not have.
  EXPECT_EQ(folder.field(kTarName), "docs/" + zeros(95));
  EXPECT_EQ(folder.field(kTarMode), std::string("0000755\0", 8));
  EXPECT_EQ(folder.field(kTarUid) + folder.field(kTarGid), zeros(16));
  EXPECT_EQ(folder.field(kTarSize), std::string("00000000000\0", 12));
  EXPECT_EQ(folder.type(), '5');
  // Read as one 8-byte field over magic and version, because the GNU form runs them together. All
  // that follows in the record, from byte 265 on, stays zero.
  EXPECT_EQ(folder.field({257, 8}), std::string("ustar  \0", 8));
  EXPECT_EQ(text_of(folder.bytes.subspan(265)), zeros(247));
  EXPECT_TRUE(tar_checksum_matches(folder.bytes));

  const Record file = record(stream, 1);
  EXPECT_EQ(file.name(), "docs/a.txt");
  EXPECT_EQ(file.field(kTarMode), std::string("0000644\0", 8));
  EXPECT_EQ(file.type(), '0');
  EXPECT_EQ(file.size(), 4u);
  EXPECT_EQ(file.field(kTarMtime), std::string("00000000052\0", 12));
  EXPECT_TRUE(tar_checksum_matches(file.bytes));
  EXPECT_EQ(text_of(record(stream, 2).bytes), "dane" + zeros(508));
  EXPECT_EQ(text_of(std::span(stream).subspan(1536)), zeros(1024));
}

TEST_F(TarWriteTest, ANameThatIsNotAsciiGoesInAPaxRecordFirst) {
  const Bytes stream = plain_stream({file_entry("akta/\xC5\xBC\xC3\xB3\xC5\x82w.txt", "x")});  // akta/żółw.txt
  const Record pax = record(stream, 0);
  EXPECT_EQ(pax.name(), "PaxHeaders/kovra");
  EXPECT_EQ(pax.type(), 'x');
  EXPECT_EQ(pax.field(kTarMode), std::string("0000644\0", 8));
  EXPECT_EQ(pax.field(kTarMtime), std::string("00000000000\0", 12));
  // The pax header carries the POSIX magic and version, not the GNU ones of the entry headers. The
  // literal is split so that the zeros after the NUL are not taken into its escape.
  EXPECT_EQ(pax.field({257, 8}), std::string("ustar\0" "00", 8));
  // The record's length counts its own digits: "25 path=" is 8 bytes, the name is 16 in UTF-8 and
  // the newline is 1, so 25.
  EXPECT_EQ(pax.size(), 25u);
  EXPECT_TRUE(tar_checksum_matches(pax.bytes));
  EXPECT_EQ(text_of(record(stream, 1).bytes), "25 path=akta/\xC5\xBC\xC3\xB3\xC5\x82w.txt\n" + zeros(487));
  const Record entry = record(stream, 2);
  // The entry's own header still has the UTF-8 bytes, for readers that ignore pax records.
  EXPECT_EQ(entry.name(), "akta/\xC5\xBC\xC3\xB3\xC5\x82w.txt");
  EXPECT_EQ(entry.type(), '0');
}

TEST_F(TarWriteTest, NamesLongerThanTheFieldGetALongNameEntry) {
  const std::string hundred(100, 'n');
  const std::string hundred_one(101, 'm');
  // 1 + 60 x 2 bytes: the first 100 bytes would end inside the 50th character.
  std::string polish = "a";
  for (int i = 0; i < 60; ++i) polish += "\xC5\xBC";

  // Exactly 100 bytes fill the field with no closing NUL, and no extra entry is needed.
  const Bytes fits = plain_stream({file_entry(hundred, "")});
  EXPECT_EQ(record(fits, 0).field(kTarName), hundred);
  EXPECT_EQ(fits.size(), 512 + 1024u);

  const Bytes longer = plain_stream({file_entry(hundred_one, "")});
  const Record link = record(longer, 0);
  EXPECT_EQ(link.name(), "././@LongLink");
  EXPECT_EQ(link.type(), 'L');
  // The 101 bytes of the name and a closing NUL.
  EXPECT_EQ(link.size(), 102u);
  // The long-name entry spells its owner numbers as octal zeros, unlike ordinary entry headers,
  // which leave those fields as NUL bytes.
  EXPECT_EQ(link.field(kTarUid) + link.field(kTarGid), std::string("0000000\0" "0000000\0", 16));
  EXPECT_EQ(link.field(kTarMtime), std::string("00000000000\0", 12));
  EXPECT_TRUE(tar_checksum_matches(link.bytes));
  EXPECT_EQ(text_of(record(longer, 1).bytes), hundred_one + zeros(411));
  EXPECT_EQ(record(longer, 2).field(kTarName), hundred_one.substr(0, 100));

  // Both: the pax record, the long name, the entry header with a whole-character cut.
  const Bytes both = plain_stream({file_entry(polish, "")});
  // Header and data of the pax record are records 0 and 1, those of the long name 2 and 3, so the
  // entry itself is record 4.
  EXPECT_EQ(record(both, 0).type(), 'x');
  EXPECT_EQ(record(both, 2).type(), 'L');
  EXPECT_EQ(text_of(record(both, 3).bytes).substr(0, 122), polish + zeros(1));
  // 99 bytes are the "a" and 49 whole characters. The 100th byte would be half of the next
  // character, so it is left zero.
  EXPECT_EQ(record(both, 4).field(kTarName), polish.substr(0, 99) + zeros(1));
  EXPECT_EQ(both.size(), 5 * 512 + 1024u);
}

TEST_F(TarWriteTest, DataIsPaddedToWholeRecords) {
  struct Case {
    std::size_t size;
    std::size_t records;  // data records after the header
  };
  // The sizes sit on both sides of a record boundary: 512 bytes need no padding, while 513 take a
  // second record with 511 zeros. An empty file has no data record at all.
  const Case cases[] = {{0, 0}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}};
  for (const Case& c : cases) {
    const std::string content(c.size, 'd');
    const Bytes stream = plain_stream({file_entry("f", content)});
    ASSERT_EQ(stream.size(), (1 + c.records) * 512 + 1024) << c.size;
    EXPECT_EQ(text_of(std::span(stream).subspan(512, c.records * 512)), content + zeros(c.records * 512 - c.size));
  }
}

TEST_F(TarWriteTest, TimesOutsideTheOctalFieldAreWrittenBase256) {
  struct Case {
    std::uint64_t file_time;
    std::int64_t mtime;
    bool base256;
  };
  const std::int64_t after_2242 = 8'589'934'592;  // 8^11 seconds: the first that octal cannot hold
  // File time 0 stands for no time and gives 0, not the year 1601. Part of a second is dropped, so
  // 5.9999999 gives 5. The last two cases sit on either side of 8^11, the limit of eleven octal
  // digits.
  const Case cases[] = {
      {0, 0, false},                                                                 // no time
      {kFileTime1970 + 5 * kTicksPerSecond + 9'999'999, 5, false},                   // whole seconds
      {kFileTime1970 - 86'400 * kTicksPerSecond, -86'400, true},                     // 1969-12-31
      {kTicksPerSecond, 1 - 11'644'473'600, true},                                   // 1601
      {kFileTime1970 + (after_2242 - 1) * kTicksPerSecond, after_2242 - 1, false},  // the last octal second
      {kFileTime1970 + after_2242 * kTicksPerSecond, after_2242, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_time);
    const Bytes stream = plain_stream({folder_entry("t", c.file_time)});
    const Record header = record(stream, 0);
    EXPECT_EQ(header.mtime(), c.mtime);
    // The top bit of the first byte marks a base-256 number; octal digits are ASCII and leave it
    // clear.
    const auto lead = std::to_integer<unsigned>(header.bytes[kTarMtime.offset]);
    EXPECT_EQ(lead >= 0x80, c.base256);
    EXPECT_EQ(tar_text(tar_field(header.bytes, kTarSize)), "00000000000") << "the next field is untouched";
  }
}

TEST_F(TarWriteTest, UnsafeNamesAreRefused) {
  for (const std::string name : {"", "/etc/passwd", "../x", "a/../../x", "a/.."}) {
    auto written = write(ArchiveFormat::Tar, {file_entry(name, "x")});
    ASSERT_FALSE(written.has_value()) << name;
    EXPECT_EQ(written.error().kind(), ErrorKind::UnsafePath) << name;
  }
  // Two dots are refused only as a whole path component, so names that merely contain or start
  // with them are accepted.
  EXPECT_TRUE(write(ArchiveFormat::Tar, {file_entry("a..b/..c", "x")}).has_value());
}

// ---- Blocks and units ----

TEST_F(TarWriteTest, EveryUnitDecodesAloneToOneBlockOfTheStream) {
  // About 10 MiB of stream: three 4 MiB blocks, or two 8 MiB blocks for bzip2 and xz.
  std::string content(10 * 1024 * 1024, '\0');
  // The bytes change with their position, so content that is lost or slightly shifted at a block
  // border does not match.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 10);
  const std::vector<PackEntry> entries = {folder_entry("dane"), file_entry("dane/duzy.bin", content),
                                          file_entry("dane/maly.txt", "koniec")};
  // The plain stream is the reference and has to be kept as a copy, because each compressed write
  // below replaces archive_.
  const Bytes stream = plain_stream(entries);
  for (const ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::TarBz2, ArchiveFormat::TarXz, ArchiveFormat::TarZst}) {
    SCOPED_TRACE(archive_format_name(format));
    ASSERT_TRUE(write(format, entries, 3).has_value());
    const auto units = testing::decode_units(format, archive_);
    const std::size_t block = tar_block_size(format);
    // Rounded up: a little over 10 MiB makes three units of 4 MiB, and the last one is shorter
    // than a full block.
    ASSERT_EQ(units.size(), (stream.size() + block - 1) / block);
    for (std::size_t i = 0; i < units.size(); ++i) {
      const std::size_t length = std::min(block, stream.size() - i * block);
      EXPECT_TRUE(units[i] == Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i * block),
                                    stream.begin() + static_cast<std::ptrdiff_t>(i * block + length)))
          << "unit " << i;
    }
  }
}

TEST_F(TarWriteTest, AStreamOfExactlyOneBlockIsOneUnit) {
  // Header, data and end records together fill one block exactly, and the data is a multiple of
  // 512, so it needs no padding. One byte more costs a whole further record, which pushes the last
  // 512 bytes into a second unit.
  const std::size_t data = kTarBlockSize - 512 - 1024;
  ASSERT_TRUE(write(ArchiveFormat::TarZst, {file_entry("f", std::string(data, 'x'))}).has_value());
  EXPECT_EQ(testing::decode_units(ArchiveFormat::TarZst, archive_).size(), 1u);
  ASSERT_TRUE(write(ArchiveFormat::TarZst, {file_entry("f", std::string(data + 1, 'x'))}).has_value());
  const auto units = testing::decode_units(ArchiveFormat::TarZst, archive_);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].size(), 512u) << "the padding and the end records overflow into a short last block";
}

TEST_F(TarWriteTest, ProgressCountsTheStreamUpToTheTotal) {
  ProgressRecorder recorder;
  const std::vector<PackEntry> entries = {file_entry("a", std::string(9 * 1024 * 1024, 'a')), file_entry("b", "b")};
  auto written = write(ArchiveFormat::TarGz, entries, 4, recorder.callback());
  ASSERT_TRUE(written.has_value());
  const auto reports = recorder.reports();
  // Counted step by step as the compressors take the blocks in, not once per written block.
  ASSERT_GT(reports.size(), 3u);
  // The first report may cover at most one compressor step, so progress starts moving before a
  // whole block is done.
  EXPECT_LE(reports.front().done, kEncoderCancelStep);
  std::uint64_t last = 0;
  for (const Progress& report : reports) {
    EXPECT_EQ(report.phase, ProgressPhase::Packing);
    EXPECT_EQ(report.threads, 4u);
    EXPECT_EQ(report.total, 9 * 1024 * 1024 + 1u);
    // Four compressors report at once, yet the count seen by the callback may not go back. It may
    // repeat.
    EXPECT_GE(report.done, last);
    last = report.done;
  }
  // The total counts file bytes alone. Headers, padding and end records make the stream longer,
  // but the last report still has to land on the total exactly.
  EXPECT_EQ(last, 9 * 1024 * 1024 + 1u);
  EXPECT_EQ(written->bytes_in, 9 * 1024 * 1024 + 1u);
  EXPECT_EQ(written->threads, 4u);
  EXPECT_EQ(written->protection, "bez szyfrowania");
}

TEST_F(TarWriteTest, TheCompressorCountIsCapped) {
  // Zero still gives one compressor, since with none the blocks would not be processed.
  EXPECT_EQ(tar_compressor_count(0), 1u);
  EXPECT_EQ(tar_compressor_count(8), 8u);
  EXPECT_EQ(tar_compressor_count(100'000), kMaxTarCompressors);
  EXPECT_EQ(tar_compressor_count(~0ull), kMaxTarCompressors);
  auto written = write(ArchiveFormat::TarZst, {file_entry("a", "a")}, ~0ull);
  ASSERT_TRUE(written.has_value());
  // The result reports the capped number, not the one that was asked for.
  EXPECT_EQ(written->threads, kMaxTarCompressors);
}

// ---- Sources that change, fail or are cancelled ----

TEST_F(TarWriteTest, AFileThatGrewIsCutAtItsListedSizeAndNamed) {
  PackEntry grown = file_entry("rosnie.log", "pierwsze dane i dopisane");
  // The listed size ends after "pierwsze dane ". The text behind it stands for what was appended
  // after the listing.
  grown.size = 14;
  auto written = write(ArchiveFormat::Tar, {grown, file_entry("staly.txt", "bez zmian")});
  ASSERT_TRUE(written.has_value());
  // Growing is no failure: the entry is cut and its name reported, so the caller can warn about
  // it.
  EXPECT_EQ(written->changed, std::vector<std::string>{"rosnie.log"});
  EXPECT_EQ(record(archive_, 0).size(), 14u);
  EXPECT_EQ(text_of(record(archive_, 1).bytes), "pierwsze dane " + zeros(498));
  // The extra bytes must not leak into the stream, or the next header would not start at record 2.
  EXPECT_EQ(record(archive_, 2).name(), "staly.txt");
}

TEST_F(TarWriteTest, AFileThatShrankIsRefusedByName) {
  PackEntry shrunk = file_entry("akta/maleje.log", "12345");
  // The header states the size before the data is read, so missing bytes cannot be made good
  // later. A shrunken file is therefore an error, while a grown one is cut.
  shrunk.size = 10;
  auto written = write(ArchiveFormat::TarGz, {shrunk});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), CoreError::invalid_input(
                                 "akta/maleje.log: plik skrócił się do 5 z 10 bajtów (plik zmienił się w trakcie pakowania?)"));
}

TEST_F(TarWriteTest, AMissingSourceIsRefused) {
  PackEntry missing = file_entry("znika.txt", "x");
  // Removed after it was listed, as when a file disappears between the scan and the packing.
  std::filesystem::remove(missing.source);
  auto written = write(ArchiveFormat::TarXz, {missing});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::InvalidInput);
  // Only the start is compared, because the rest is the reason for the failed open. The message
  // names the source on disk, not the entry.
  EXPECT_TRUE(written.error().detail().starts_with("Nie można otworzyć " + name_text(missing.source) + ": "))
      << written.error().detail();
}

TEST_F(TarWriteTest, CancelBeforeAndDuringAFile) {
  cancel_ = 1;
  auto before = write(ArchiveFormat::Tar, {file_entry("a", "a")});
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), CoreError::cancelled());

  // One thread and 40 MiB: the stream is still inside the file when the first block is written.
  cancel_ = 0;
  // Sets the flag from inside the write, at the first progress report, while most of the 40 MiB is
  // still to be read.
  auto cancel_now = [&](const Progress&) { cancel_ = 1; };
  auto during = write(ArchiveFormat::TarZst, {file_entry("duzy", std::string(40 * 1024 * 1024, 'x'))}, 1, cancel_now);
  ASSERT_FALSE(during.has_value());
  EXPECT_EQ(during.error(), CoreError::cancelled()) << during.error().message();
}

TEST_F(TarWriteTest, AFailingCompressorStopsTheStreamAndIsTheError) {
  // 40 entries of 4 MiB from one source: 40 blocks and more, far beyond what may be in flight.
  const PackEntry one = file_entry("kopia", std::string(kTarBlockSize, 'k'));
  std::vector<PackEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(one);
    entries.back().name = "kopia" + std::to_string(i);
  }
  const CoreError broken = CoreError::io(std::make_error_code(std::errc::io_error));
  // Atomic because the compressors may run on several threads at once.
  std::atomic<int> calls{0};
  const TarBlockCompressor compress = [&](std::uint64_t index, BlockBytes block,
                                          SharedProgress&) -> Result<BlockBytes> {
    ++calls;
    // The third block fails, counted from 0. The others are returned unchanged, so the archive's
    // size shows directly how many blocks were written.
    if (index == 2) return fail(broken);
    return block;
  };
  auto written = write(ArchiveFormat::Tar, entries, 4, {}, &compress);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), broken);
  // Blocks 0 and 1 reach the file. Later blocks may already have gone through the compressor on
  // other threads, but they must not be written after the gap.
  EXPECT_EQ(archive_.size(), 2 * kTarBlockSize) << "the blocks before the failure, none after";
  EXPECT_LT(calls.load(), 40) << "the stream stopped instead of running to its end";
}

}  // namespace
}  // namespace kovra
