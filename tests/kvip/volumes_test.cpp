/*
 * Writes small files to a temporary directory and reads them back through the volume functions,
 * which treat name.001, name.002 and so on as one archive. A part's name is split into base and
 * number, the parts are gathered from 1 up to the first gap, and the reader joins them into one
 * stream. If the named file is an executable with an archive at its end, open_volume_stream makes
 * position 0 the start of that archive. Other tests check which part an error names and how often
 * opening is retried, the latter with a fake sleep that never waits.
 */
#include "core/kvip/volumes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "core/base/text.hpp"
#include "core/kvip/kvip.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;

std::string footer_text(std::uint64_t total_len) {
  const auto footer = kvip_build_footer(0, total_len);
  return std::string(reinterpret_cast<const char*>(footer.data()), footer.size());
}

// The total length in the footer counts the footer itself, so kFooterSize is added before the
// footer exists. With the body "frames" that is 8 + 6 + kFooterSize.
std::string archive_bytes(std::string_view body) {
  std::string archive(kKvipMagic);
  archive += body;
  return archive + footer_text(archive.size() + kFooterSize);
}

class VolumesTest : public ::testing::Test {
 protected:
  VolumesTest() {
    std::array<std::byte, 8> random{};
    EXPECT_TRUE(fill_random(random));
    dir_ = std::filesystem::temp_directory_path() /
           ("kovra-volumes-test-" + hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), 8)));
    std::filesystem::create_directories(dir_);
  }
  ~VolumesTest() override {
    std::error_code ignored;
    // With an error code remove_all reports trouble instead of throwing, and an exception leaving
    // a destructor would end the whole test run.
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path make(const std::string& name, std::string_view content) {
    const auto path = dir_ / name;
    auto file = File::open(path, FileOpen::create_or_truncate);
    EXPECT_TRUE(file);
    if (file) {
      EXPECT_TRUE(file->write(std::as_bytes(std::span(content.data(), content.size()))));
    }
    return path;
  }

  // Everything from the reader's position to the end, in reads of at most `chunk` bytes.
  static std::string read_all(VolumeReader& reader, std::size_t chunk = 1000) {
    std::string out;
    std::vector<std::byte> buffer(chunk);
    // Only 0 means the end: a read may return less than `chunk` where a part ends. A failed read
    // also leaves the loop, which might otherwise never finish.
    for (;;) {
      const auto got = reader.read(buffer);
      EXPECT_TRUE(got);
      if (!got || *got == 0) return out;
      out.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
  }

  std::vector<std::string> names_of(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path_to_utf8(path.lexically_relative(dir_)));
    return names;
  }

  std::filesystem::path dir_;
};

TEST(VolumeNamesTest, PartPathTest) {
  struct Case {
    std::string name;
    std::optional<std::string> base;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"report.kvip.003", "report.kvip", 3},
      {"report.7z.001", "report.7z", 1},
      {"scan.123", "scan", 123},
      {"a.b.000", "a.b", 0},
      {"x.999", "x", 999},
      {"report.kvip", std::nullopt, 0},
      {"report.0001", std::nullopt, 0},
      {"report.01", std::nullopt, 0},
      {"report.01a", std::nullopt, 0},
      {"report.001.", std::nullopt, 0},
      {"001", std::nullopt, 0},
      {"zażółć.002", "zażółć", 2},
  };
  for (const auto& c : cases) {
    // The directory looks like a part itself, which shows that only the last component of the path
    // is examined.
    const auto dir = path_from_utf8("some.001") / "dir";
    const auto split = split_volume_suffix(dir / path_from_utf8(c.name));
    ASSERT_EQ(split.has_value(), c.base.has_value()) << c.name;
    if (!split) continue;
    EXPECT_EQ(split->base, dir / path_from_utf8(*c.base)) << c.name;
    EXPECT_EQ(split->number, c.number) << c.name;
  }
}

TEST(VolumeNamesTest, PartNumbersArePaddedToThreeDigitsAtLeast) {
  const auto base = path_from_utf8("d") / "report.kvip";
  EXPECT_EQ(volume_part_path(base, 1), path_from_utf8("d") / "report.kvip.001");
  EXPECT_EQ(volume_part_path(base, 12), path_from_utf8("d") / "report.kvip.012");
  EXPECT_EQ(volume_part_path(base, 1000), path_from_utf8("d") / "report.kvip.1000");
  EXPECT_EQ(volume_part_path(base, std::numeric_limits<std::uint32_t>::max()),
            path_from_utf8("d") / "report.kvip.4294967295");
}

TEST_F(VolumesTest, FindPartsStopsAtTheFirstGap) {
  make("a.kvip", "x");
  make("a.kvip.001", "1");
  make("a.kvip.002", "2");
  make("a.kvip.004", "4");
  // A name without a part number stands for that one file, even with numbered parts of it
  // alongside.
  EXPECT_EQ(names_of(find_volume_parts(dir_ / "a.kvip").value()), std::vector<std::string>{"a.kvip"});
  // The number in the given name plays no part; .000 names the base too.
  for (const char* name : {"a.kvip.001", "a.kvip.002", "a.kvip.000", "a.kvip.004"}) {
    // Part 4 exists but lies behind the gap at 3, so the result can leave out the very file that
    // was named.
    EXPECT_EQ(names_of(find_volume_parts(dir_ / name).value()),
              (std::vector<std::string>{"a.kvip.001", "a.kvip.002"}))
        << name;
  }
  // A directory with a part's name is no part: it makes a gap at 2, and part 3 is not reached.
  std::filesystem::create_directory(dir_ / "b.kvip.002");
  make("b.kvip.001", "1");
  make("b.kvip.003", "3");
  EXPECT_EQ(names_of(find_volume_parts(dir_ / "b.kvip.001").value()), std::vector<std::string>{"b.kvip.001"});
}

TEST_F(VolumesTest, MissingFirstPartNamesIt) {
  make("a.kvip.002", "2");
  make("scan.123", "not a part at all");
  // scan.123 exists, yet its three digits make it part 123 of "scan", so the error asks for
  // scan.001.
  for (const auto& [given, first] : {std::pair{"a.kvip.002", "a.kvip.001"}, std::pair{"scan.123", "scan.001"}}) {
    const auto parts = find_volume_parts(dir_ / given);
    ASSERT_FALSE(parts.has_value());
    EXPECT_EQ(parts.error(),
              CoreError::invalid_input("Brak pierwszej czesci archiwum (" + path_to_utf8(dir_ / first) + ")."));
    EXPECT_EQ(open_volume_stream(dir_ / given).error(), parts.error());
  }
}

TEST_F(VolumesTest, AnArchiveThatDidNotOpenNamesThePartAfterThosePresent) {
  make("a.kvip.001", "1");
  make("a.kvip.002", "2");
  make("a.kvip.004", "4");
  make("whole.kvip", "x");
  // The footer stands at the end of the archive, so a missing part can surface as a footer error,
  // which says nothing about parts. With 1 and 2 present the search stops at 3, though part 4
  // exists and is the one named.
  const CoreError footer = CoreError::corrupted("brak lub uszkodzona stopka (plik uciety?)");
  const CoreError named = name_missing_part(dir_ / "a.kvip.004", footer);
  EXPECT_EQ(named.kind(), ErrorKind::Corrupted);
  EXPECT_EQ(named.message(), "Archiwum jest uszkodzone: brak części nr 3 (albo część jest uszkodzona)");
  // No part at all present: the first is the one missing.
  EXPECT_EQ(name_missing_part(dir_ / "b.kvip.001", footer).detail(), "brak części nr 1 (albo część jest uszkodzona)");
  // Another kind of failure, or an archive that is no part, keeps its own error.
  EXPECT_EQ(name_missing_part(dir_ / "a.kvip.001", CoreError::wrong_password()), CoreError::wrong_password());
  EXPECT_EQ(name_missing_part(dir_ / "whole.kvip", footer), footer);
}

TEST_F(VolumesTest, PartsReadAsOneStream) {
  make("r.kvip.001", "abc");
  make("r.kvip.002", "");
  make("r.kvip.003", "defg");
  make("r.kvip.004", "h");
  auto reader = open_volume_parts(dir_ / "r.kvip.003").value();
  EXPECT_EQ(reader.part_count(), 4u);
  EXPECT_EQ(reader.length(), 8u);
  // A read never crosses a part boundary.
  std::array<std::byte, 100> buffer{};
  // The 100-byte buffer gets 3 bytes, then 4: the empty part 2 is passed over, as a result of 0
  // would mean the end.
  EXPECT_EQ(reader.read(buffer).value(), 3u);
  EXPECT_EQ(reader.read(buffer).value(), 4u);
  EXPECT_EQ(reader.position(), 7u);
  EXPECT_EQ(reader.read(buffer).value(), 1u);
  EXPECT_EQ(reader.read(buffer).value(), 0u);

  reader.seek(2);
  EXPECT_EQ(read_all(reader, 1), "cdefgh");
  // Offset 5 lies in part 3, which starts at 3 + 0 = 3, so reading begins at its third byte, "f".
  reader.seek(5);
  EXPECT_EQ(read_all(reader), "fgh");
  reader.seek(0);
  EXPECT_EQ(read_all(reader, 3), "abcdefgh");
  reader.seek(8);
  EXPECT_EQ(reader.read(buffer).value(), 0u);
  reader.seek(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(reader.read(buffer).value(), 0u);
}

// Reading at an offset joins the parts as one file for readers that jump about, several threads
// at once (the ZIP reader's workers).
TEST_F(VolumesTest, ReadAtFillsAcrossPartsWithoutAPosition) {
  make("r.kvip.001", "abc");
  make("r.kvip.002", "");
  make("r.kvip.003", "defg");
  make("r.kvip.004", "h");
  auto reader = open_volume_parts(dir_ / "r.kvip.002").value();
  const auto read_at = [&](std::uint64_t offset, std::size_t size) {
    std::string out(size, '?');
    const auto got = reader.read_at(offset, std::as_writable_bytes(std::span(out.data(), out.size())));
    EXPECT_TRUE(got);
    out.resize(got.value_or(0));
    return out;
  };
  EXPECT_EQ(read_at(0, 8), "abcdefgh");
  // Unlike read, one call goes on over part boundaries: "c" from part 1, nothing from part 2,
  // "def" from part 3. Only the end of the stream makes it short, as in the next line, where 2 of
  // 100 bytes come back.
  EXPECT_EQ(read_at(2, 4), "cdef");
  EXPECT_EQ(read_at(6, 100), "gh");
  EXPECT_EQ(read_at(8, 1), "");
  EXPECT_EQ(read_at(std::numeric_limits<std::uint32_t>::max(), 1), "");
  EXPECT_EQ(reader.position(), 0u);

  // Offsets count from the archive behind an executable, as the position does.
  const std::string archive = archive_bytes("frames");
  auto behind = open_volume_stream(make("sfx.exe", "MZ stub" + archive)).value();
  std::array<std::byte, 8> magic{};
  ASSERT_EQ(behind.read_at(0, magic).value(), magic.size());
  EXPECT_TRUE(std::ranges::equal(magic, std::as_bytes(std::span(kKvipMagic.data(), kKvipMagic.size()))));
  // The archive starts at 7, so the largest offset would wrap round to 6, inside the stub. That is
  // an error, not an end of stream as for an offset that is merely too large.
  EXPECT_FALSE(behind.read_at(std::numeric_limits<std::uint64_t>::max(), magic).has_value());
}

// Splitting writes every part but the last alike: one before the last that is shorter than the
// longest was cut, and damage met in such an archive names it.
TEST_F(VolumesTest, ACutPartIsOneBeforeTheLastShorterThanTheLongest) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::optional<std::string> cut;
  };
  // In {5, 2, 5, 1} the longest is 5, so part 2 counts as cut while the final 1 is allowed. In {5,
  // 4, 2, 5} two parts are too short and the first one is named.
  const Case cases[] = {
      {{5}, std::nullopt},
      {{5, 5, 5}, std::nullopt},
      {{5, 5, 2}, std::nullopt},
      {{5, 2, 5, 1}, "c.zip.002"},
      {{5, 5, 0, 5}, "c.zip.003"},
      {{3, 5, 5}, "c.zip.001"},
      {{5, 4, 2, 5}, "c.zip.002"},
  };
  const CoreError damage = CoreError::corrupted("ZIP: brak rekordu konca katalogu centralnego");
  for (const auto& c : cases) {
    std::error_code ignored;
    // Parts left by the case before would join this one: without this, {3, 5, 5} would still find
    // the part 4 of the case above it.
    for (std::uint32_t n = 1; n <= 4; ++n) std::filesystem::remove(volume_part_path(dir_ / "c.zip", n), ignored);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      make(path_to_utf8(volume_part_path("c.zip", static_cast<std::uint32_t>(i + 1))), std::string(c.sizes[i], 'x'));
    }
    const auto cut = find_cut_part(dir_ / "c.zip.002");
    EXPECT_EQ(cut ? std::optional(path_to_utf8(cut->filename())) : std::nullopt, c.cut) << c.sizes.size();
    const CoreError named = name_cut_part(dir_ / "c.zip.001", damage);
    EXPECT_EQ(named, c.cut ? CoreError::corrupted("czesc archiwum " + *c.cut +
                                                  " jest krotsza niz pozostale - ucieta albo uszkodzona")
                           : damage);
  }
  // The file named without a part number is the whole archive, and what is no damage stays.
  make("c.zip", "x");
  EXPECT_EQ(find_cut_part(dir_ / "c.zip"), std::nullopt);
  // The parts of the last case are still there and part 2 is short, so it is the kind of error
  // that keeps these as they are.
  for (const CoreError& kept : {CoreError::wrong_password(), CoreError::cancelled(), CoreError::invalid_input("x")}) {
    EXPECT_EQ(name_cut_part(dir_ / "c.zip.001", kept), kept);
  }
}

TEST_F(VolumesTest, ReadExactReportsAPrematureEnd) {
  auto file = File::open_read(make("short", "abc")).value();
  std::array<std::byte, 4> buffer{};
  const auto read = file_read_exact(file, buffer);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), std::error_code(kVolumeUnexpectedEnd, volume_error_category()));
  EXPECT_EQ(CoreError::io(read.error()).message(), "Błąd odczytu/zapisu: nieoczekiwany koniec pliku");
}

TEST_F(VolumesTest, ProbeForAnArchiveBehindAnExecutable) {
  const std::string archive = archive_bytes("frames");
  const std::string stub = "MZ" + std::string(100, '\x90');
  std::string wrong_magic = stub + archive;
  // The footer stays intact and points at the right place, so only the check of the magic can turn
  // this file down.
  wrong_magic[stub.size()] = 'k';
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no such file
    EmbeddedArchive expected;
  };
  // An archive counts only in a file that begins with MZ and ends with the footer: "plain_archive"
  // lacks the first, and one byte after the footer spoils "exe_with_tail". For "exe" the start is
  // the file size less the footer's total length, which leaves the stub's 102 bytes.
  const Case cases[] = {
      {"missing", std::nullopt, {}},
      {"empty", "", {}},
      {"m", "M", {}},
      {"short", "MZ" + std::string(29, '\0'), {}},
      {"no_footer", "MZ" + std::string(30, '\0'), {}},
      {"plain_archive", archive, {}},
      {"exe", stub + archive, {true, stub.size()}},
      {"exe_with_tail", stub + archive + "x", {}},
      {"wrong_magic", wrong_magic, {}},
      // The footer's total length equals the file size: the executable would have no bytes.
      {"whole_file", archive_bytes("").replace(0, 2, "MZ"), {}},
      // A footer whose total length cannot hold the magic points at no archive (and the magic
      // read would run past the end of the file).
      {"tiny_total", stub + footer_text(7), {}},
      {"total_0", stub + footer_text(0), {}},
  };
  for (const auto& c : cases) {
    const auto path = c.content ? make(c.name, *c.content) : dir_ / c.name;
    const auto probe = probe_embedded_archive(path);
    // Finding no archive is a success with an empty answer, even if the file does not exist.
    ASSERT_TRUE(probe.has_value()) << c.name;
    EXPECT_EQ(*probe, c.expected) << c.name;
  }
}

TEST_F(VolumesTest, StreamBehindAnExecutableStartsAtTheMagic) {
  const std::string archive = archive_bytes("frames");
  const std::string stub = "MZ stub";
  auto reader = open_volume_stream(make("sfx.exe", stub + archive)).value();
  EXPECT_EQ(reader.start(), stub.size());
  EXPECT_EQ(reader.length(), archive.size());
  EXPECT_EQ(read_all(reader), archive);
  // Positions count from the magic, so this is where the archive's footer starts, with the text
  // checked below.
  reader.seek(archive.size() - kFooterSize);
  EXPECT_EQ(read_all(reader).substr(0, 8), "KOVRAEND");

  // The same file through open_volume_parts keeps the executable.
  auto whole = open_volume_parts(dir_ / "sfx.exe").value();
  EXPECT_EQ(read_all(whole), stub + archive);

  // A position whose offset from the file's start overflows is refused; the reader stays usable.
  reader.seek(std::numeric_limits<std::uint64_t>::max());
  std::array<std::byte, 8> buffer{};
  const auto read = reader.read(buffer);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), std::errc::invalid_argument);
  EXPECT_EQ(read.error().message(), "pozycja poza zakresem pliku");
  reader.seek(0);
  EXPECT_EQ(reader.read(buffer).value(), 8u);
}

TEST_F(VolumesTest, OnlyTheNamedPartIsProbed) {
  // Part 1 alone is an executable with an archive at its end; part 2 follows it in the stream.
  const std::string archive = archive_bytes("frames");
  make("s.exe.001", "MZ" + archive);
  make("s.exe.002", "tail");
  // Probing looks at part 1 by itself, whose end is the footer; the joined stream ends in "tail"
  // and would show none.
  auto from_first = open_volume_stream(dir_ / "s.exe.001").value();
  EXPECT_EQ(from_first.start(), 2u);
  EXPECT_EQ(read_all(from_first), archive + "tail");
  auto from_second = open_volume_stream(dir_ / "s.exe.002").value();
  EXPECT_EQ(from_second.start(), 0u);
  EXPECT_EQ(from_second.length(), archive.size() + 6);
}

TEST_F(VolumesTest, OpenRetriesWhileAnotherProgramHoldsThePart) {
  make("held.kvip", "data");
  struct Case {
    std::vector<std::uint32_t> failures;  // Win32 codes of the failed opens before success
    std::size_t sleeps;
    bool opens;
  };
  const std::uint32_t kSharing = 32, kLock = 33, kDenied = 5, kNotFound = 2;
  // Each retry waits 50 ms. Sharing and lock violations get up to 60 retries (3 s), access denied
  // 20 (1 s) and kNotFound none. So 60 lock violations still open on attempt 61, while 61 sharing
  // violations do not.
  const Case cases[] = {
      {std::vector<std::uint32_t>(40, kSharing), 40, true},
      {std::vector<std::uint32_t>(60, kLock), 60, true},
      {std::vector<std::uint32_t>(61, kSharing), 60, false},
      {std::vector<std::uint32_t>(20, kDenied), 20, true},
      {std::vector<std::uint32_t>(21, kDenied), 20, false},
      // One budget for both: after 1 s of sharing violations access denied gets no retry.
      {[&] {
         // The 20 waits already spent are the whole allowance for access denied, so attempt 21 is
         // the last.
         std::vector<std::uint32_t> codes(20, kSharing);
         codes.push_back(kDenied);
         return codes;
       }(),
       20, false},
      {{kNotFound}, 0, false},
  };
  for (const auto& c : cases) {
    std::size_t opens = 0;
    std::size_t sleeps = 0;
    const VolumeOpenSystem system{
        [&](const std::filesystem::path& path) -> IoResult<File> {
          // Hands out the listed failures in turn, one for each attempt, and opens the real file
          // once they run out.
          if (opens < c.failures.size()) return std::unexpected(win32_error(c.failures[opens++]));
          ++opens;
          return File::open_read(path);
        },
        [&](std::chrono::milliseconds pause) {
          EXPECT_EQ(pause, 50ms);
          ++sleeps;
        }};
    const auto reader = open_volume_parts_with(dir_ / "held.kvip", system);
    EXPECT_EQ(reader.has_value(), c.opens) << c.failures.size();
    EXPECT_EQ(sleeps, c.sleeps) << c.failures.size();
    if (!c.opens) {
      // Each sleep follows one failed attempt, so `sleeps` is also the index of the last failure,
      // the one reported: 60 for the 61 sharing violations.
      EXPECT_EQ(reader.error(), CoreError::io(win32_error(c.failures[sleeps]), dir_ / "held.kvip"));
    }
  }
}

}  // namespace
}  // namespace kovra
