/*
 * Builds TAR streams in memory, runs them through the streaming reader and compares the members,
 * notes or errors that come out. Most tests go through read_all, which takes a member, empties its
 * data, moves on to the next and drains the stream at the end; expect_damage wraps it for input
 * that has to be refused. The builder's calls append blocks in order, so an extension record has
 * to come just before the member it describes. The listing tests and the one on note wording need
 * no archive: they fill a TarMember or a TarLeniency by hand.
 */
#include "core/formats/tar_read.hpp"

#include <gtest/gtest.h>

#include "core/base/bytes.hpp"
#include "core/system/win.hpp"
#include "tests/support/tar_builder.hpp"

namespace kovra {
namespace {

using testing::TarBuilder;
using testing::TarHeaderBlock;
using testing::tar_header;

struct ReadMember {
  TarMember member;
  std::string content;
};

// Every member with its content, or the first error; `notes`, when given, receives the reader's.
Result<std::vector<ReadMember>> read_all(const std::vector<std::byte>& bytes, std::vector<std::string>* notes = nullptr) {
  // The order matters: a member's data is read to its end before next() is called again, drain()
  // follows the last member, and the notes are taken once the whole stream has been seen.
  SpanReader stream(bytes);
  TarStreamReader tar(stream);
  std::vector<ReadMember> members;
  for (;;) {
    auto next = tar.next();
    if (!next) return fail(next.error());
    if (!*next) break;
    std::string content;
    // Smaller than a 512-byte block and no divisor of it, so longer contents arrive in several
    // reads that do not line up with the blocks. The sparse members below need at least 400 of
    // them.
    std::array<std::byte, 100> piece{};
    for (;;) {
      const auto got = tar.data().read(piece);
      // The prefix tells a failure inside a member's data from one in a header or in the end
      // marker. The test that cuts the stream inside the data looks for it.
      if (!got) return fail(CoreError::corrupted("data: " + got.error().message()));
      // A read of zero bytes is the end of this member's data, not of the archive.
      if (*got == 0) break;
      content.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    members.push_back({std::move(**next), std::move(content)});
  }
  // An error found after the last member fails the whole read, even though the members themselves
  // were fine. In that case `notes` is left untouched.
  if (auto drained = tar.drain(); !drained) return fail(drained.error());
  if (notes) *notes = tar.leniency().notes();
  return members;
}

// Passes when reading fails as Corrupted and the detail contains `text`. A fragment is enough, so
// a test names the reason without repeating the full Polish message. The first check has to be an
// ASSERT, since error() may be asked for only when there is no value.
void expect_damage(const std::vector<std::byte>& bytes, std::string_view text) {
  const auto read = read_all(bytes);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), ErrorKind::Corrupted);
  EXPECT_NE(read.error().detail().find(text), std::string::npos) << read.error().detail();
}

TEST(TarReadTest, NamesComeFromEveryPlaceATarNameCanHide) {
  // 159 bytes, more than the 100 that the header's name field holds.
  const std::string long_name = std::string(150, 'n') + "/file.txt";
  // The callback edits the finished fields. The checksum has to cover its edits, or the reader
  // would stop at the checksum before it got to the field under test.
  const auto prefixed = tar_header("name.txt", kTarTypeFile, 1, 5, {}, [](TarHeaderBlock& block) {
    testing::put_text(block, kTarPrefix, "pre/fix");
  });
  TarBuilder tar;
  tar.block(prefixed).data("p");
  // The long name replaces "short" for this one member. The long link on the next line replaces
  // the target "x" and leaves the name "l" alone.
  tar.gnu_long(kTarTypeGnuLongName, long_name).file("short", "g");
  tar.gnu_long(kTarTypeGnuLongLink, std::string(120, 't')).link("l", kTarTypeSymlink, "x");
  tar.pax({{"path", "pax/ścieżka"}, {"linkpath", "cel"}, {"mtime", "-1.5"}}).link("ignored", kTarTypeSymlink, "x");
  // A global record must not rename what follows it: the member keeps the name from its own
  // header.
  tar.pax({{"comment", "global"}, {"path", "never/used"}}, kTarTypePaxGlobal).file("after-global", "a");
  tar.end();
  const auto read = read_all(tar.bytes());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 5u);
  EXPECT_EQ((*read)[0].member.path, "pre/fix/name.txt");
  EXPECT_EQ((*read)[0].member.mtime, 5);
  EXPECT_EQ((*read)[1].member.path, long_name);
  EXPECT_EQ((*read)[1].content, "g");
  EXPECT_EQ((*read)[2].member.link_target, std::string(120, 't'));
  EXPECT_EQ((*read)[3].member.path, "pax/ścieżka");
  EXPECT_EQ((*read)[3].member.link_target, "cel");
  EXPECT_EQ((*read)[3].member.mtime, -2);  // a negative time with a fraction rounds down
  EXPECT_EQ((*read)[4].member.path, "after-global");
}

TEST(TarReadTest, Base256SizesAndPaxSizesAreHonoured) {
  // A pax size beats the header's; a base-256 size reads like an octal one.
  TarBuilder tar;
  // The header claims 999 bytes, which would take two blocks. A reader that believed it would
  // swallow the header of "b" after the single block of "abc".
  tar.pax({{"size", "3"}}).block(tar_header("a", kTarTypeFile, 999)).data("abc");
  // The 12-byte size field is written by hand: 0x80 in front marks a binary number, and the last
  // byte, the lowest, is 2. The time lies one day before 1970 and has to keep its sign.
  tar.block(tar_header("b", kTarTypeFile, 2, -86400, {}, [](TarHeaderBlock& block) {
    const auto size = writable_tar_field(block, kTarSize);
    std::fill(size.begin(), size.end(), std::byte{0});
    size[0] = std::byte{0x80};
    size[11] = std::byte{2};
  })).data("xy");
  tar.end();
  const auto read = read_all(tar.bytes());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ((*read)[0].content, "abc");
  EXPECT_EQ((*read)[1].content, "xy");
  EXPECT_EQ((*read)[1].member.mtime, -86400);
}

// A number that overflowed its header field: the pax record stands in for the field, whatever
// the writer left there, and GNU's binary form may lead with any byte that has its top bit set.
TEST(TarReadTest, OverflowedHeaderFieldsAreReadFromPaxOrGnuBinary) {
  // Both fields are useless by themselves: 0xFF throughout is -1 in base-256, and 9 is not an
  // octal digit. The same size without a pax record is refused in the damage test below, so the
  // record must be consulted before the field is judged.
  const auto overflowed = tar_header("o", kTarTypeFile, 0, 0, {}, [](TarHeaderBlock& block) {
    const auto size = writable_tar_field(block, kTarSize);
    std::fill(size.begin(), size.end(), std::byte{0xFF});
    testing::put_text(block, kTarMtime, "99999999999");  // decimal, not octal
  });
  // With the marker bit taken off, the first byte leaves a 1 in front of eleven zero bytes, which
  // is 2^88 seconds. That does not fit in 64 bits, so the time is held at INT64_MAX instead of
  // wrapping.
  const auto far_binary_time = tar_header("b", kTarTypeFile, 2, 0, {}, [](TarHeaderBlock& block) {
    const auto mtime = writable_tar_field(block, kTarMtime);
    std::fill(mtime.begin(), mtime.end(), std::byte{0});
    mtime[0] = std::byte{0x81};
  });
  TarBuilder tar;
  tar.pax({{"size", "3"}, {"mtime", "99999999999"}}).block(overflowed).data("abc");
  tar.block(far_binary_time).data("xy").end();
  const auto read = read_all(tar.bytes());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].content, "abc");
  EXPECT_EQ((*read)[0].member.mtime, 99'999'999'999);
  EXPECT_EQ((*read)[1].content, "xy");
  EXPECT_EQ((*read)[1].member.mtime, INT64_MAX);
}

// The real file of a sparse member: stored pieces at their offsets, zeros in between and after.
std::string sparse_real_file() {
  // Both replacements put three bytes in place of three, so the length stays 40,000.
  std::string real(40'000, '\0');
  real.replace(1000, 3, "one");
  real.replace(30'000, 3, "two");
  return real;
}

TEST(TarReadTest, SparseMembersComeOutAtTheirRealSizeInEveryFormat) {
  const std::string real = sparse_real_file();
  // Only the pieces are stored, without the gaps. The map's lengths, 3 and 3, have to add up to
  // these six bytes.
  const std::string stored = "onetwo";
  TarBuilder tar;
  // Old GNU 'S': one pair in the header, one in an extension block.
  tar.block(tar_header("old-gnu", kTarTypeGnuSparse, stored.size(), 7, {}, [&](TarHeaderBlock& block) {
    format_tar_number(std::span(block).subspan(kGnuSparseFirst, 12), 1000);
    format_tar_number(std::span(block).subspan(kGnuSparseFirst + 12, 12), 3);
    // Announces that another map block stands between this header and the data. Without it the
    // extension block would be taken for file content.
    block[kGnuSparseIsExtended] = std::byte{1};
    format_tar_number(writable_tar_field(block, kGnuRealSize), real.size());
  }));
  // Everything after the one pair stays zero, so the unused pairs are empty and no further
  // extension is announced.
  TarHeaderBlock extension{};
  format_tar_number(std::span(extension).subspan(0, 12), 30'000);
  format_tar_number(std::span(extension).subspan(12, 12), 3);
  tar.block(extension).data(stored);
  // pax 0.0, 0.1 and 1.0.
  tar.pax({{"GNU.sparse.size", "40000"}, {"GNU.sparse.numblocks", "2"}, {"GNU.sparse.offset", "1000"},
           {"GNU.sparse.numbytes", "3"}, {"GNU.sparse.offset", "30000"}, {"GNU.sparse.numbytes", "3"}})
      .member("pax-0.0", kTarTypeFile, stored);
  // The map is a single comma-separated list here, and GNU.sparse.name replaces the placeholder
  // path in the header, as the last checks of this test confirm.
  tar.pax({{"GNU.sparse.size", "40000"}, {"GNU.sparse.map", "1000,3,30000,3"}, {"GNU.sparse.name", "pax-0.1"}})
      .member("GNUSparseFile.0/pax-0.1", kTarTypeFile, stored);
  // In 1.0 the map leads the member's data: the count of pieces, then offset and length for each,
  // one number per line. The text takes 2 + 5 + 2 + 6 + 2 = 17 bytes and is padded to a full
  // block, so the stored pieces begin at byte 512 of the data.
  const std::string map = "2\n1000\n3\n30000\n3\n" + std::string(512 - 17, '\0');
  tar.pax({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}, {"GNU.sparse.realsize", "40000"},
           {"GNU.sparse.name", "pax-1.0"}})
      .member("GNUSparseFile.0/pax-1.0", kTarTypeFile, map + stored);
  tar.end();
  const auto read = read_all(tar.bytes());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 4u);
  for (const auto& [member, content] : *read) {
    SCOPED_TRACE(member.path);
    EXPECT_TRUE(member.sparse);
    EXPECT_TRUE(member.is_file());
    EXPECT_EQ(member.size, real.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 40,000 bytes.
    EXPECT_TRUE(content == real);
  }
  EXPECT_EQ((*read)[2].member.path, "pax-0.1");
  EXPECT_EQ((*read)[3].member.path, "pax-1.0");
}

TEST(TarReadTest, DamageIsCorruptedNeverAShorterOrWrappedFile) {
  // One header block, one data block and the end marker. The cuts below are measured from this
  // layout.
  const auto whole = TarBuilder().file("a.txt", "hello").end().bytes();
  auto flipped = whole;
  // Turns the "x" of the name into "y". The byte sum is then off by one and no longer matches the
  // stored checksum.
  flipped[3] ^= std::byte{1};
  expect_damage(flipped, "suma kontrolna");
  expect_damage(std::vector(whole.begin(), whole.begin() + 512 + 3), "data: ");  // cut inside the data
  // Cut after an extension record: its member is missing, not merely the end marker.
  expect_damage(TarBuilder().pax({{"path", "a"}}).bytes(), "brak znacznika konca");
  // 1024 bytes hold the header and the data whole. The other 76 are the start of a block that
  // breaks off, which is damage, whereas a stream that ends on a block boundary after a whole
  // member is only noted.
  expect_damage(std::vector(whole.begin(), whole.begin() + 1100), "urwany");
  // A minus sign in an octal size. Read as unsigned it would wrap to an enormous length.
  const auto bad_size = tar_header("a", kTarTypeFile, 0, 0, {}, [](TarHeaderBlock& block) {
    testing::put_text(block, kTarSize, "-0000000001");
  });
  expect_damage(TarBuilder().block(bad_size).end().bytes(), "rozmiar");
  const auto huge_size = tar_header("a", kTarTypeFile, 0, 0, {}, [](TarHeaderBlock& block) {
    const auto size = writable_tar_field(block, kTarSize);
    std::fill(size.begin(), size.end(), std::byte{0xFF});  // base-256 -1
  });
  expect_damage(TarBuilder().block(huge_size).end().bytes(), "rozmiar");
  const auto bad_time = tar_header("a", kTarTypeFile, 0, 0, {}, [](TarHeaderBlock& block) {
    testing::put_text(block, kTarMtime, "9x");
  });
  expect_damage(TarBuilder().block(bad_time).end().bytes(), "czas");
  // The pax size gets no leniency: a sign or a trailing letter is damage. A pax time with a
  // trailing letter is merely noted, because a wrong time costs no content while a wrong size
  // shifts every block after it.
  expect_damage(TarBuilder().pax({{"size", "-1"}}).file("a", "").end().bytes(), "rozmiar");
  expect_damage(TarBuilder().pax({{"size", "1x"}}).file("a", "x").end().bytes(), "rozmiar");
  // Here the end marker is present but the record has no member to describe, which is a different
  // error from the missing marker above.
  expect_damage(TarBuilder().pax({{"path", "a"}}).end().bytes(), "bez pozycji");
  // A long-name record of 2^40 bytes is refused before anything is allocated.
  expect_damage(TarBuilder().block(tar_header("L", kTarTypeGnuLongName, 1ull << 40)).end().bytes(), "za dlugi");
}

// What other readers let pass and that loses nothing is read, each with its note, and only then.
TEST(TarReadTest, WhatOtherReadersLetPassIsReadAndNoted) {
  const auto no_end = TarBuilder().file("a.txt", "alpha").file("b.txt", "beta").bytes();
  // The length is given because the text starts with NUL, and the literal is split because "\01"
  // would be read as one octal escape. The NUL ends the number before its first digit, so the time
  // is 0 and no note is made.
  const auto nul_time = tar_header("aix", kTarTypeFile, 1, 0, {}, [](TarHeaderBlock& block) {
    testing::put_text(block, kTarMtime, std::string("\0" "1234567", 8));
  });
  // The header's own time is 77, so a result of 77 shows that the pax time was given up and the
  // header's used.
  const auto with_pax_time = [](std::string_view time) {
    return TarBuilder().pax({{"mtime", std::string(time)}}).member("t", kTarTypeFile, "x", {}, 77).end().bytes();
  };
  struct Case {
    std::string what;
    std::vector<std::byte> tar;
    std::size_t members;
    // Time of the last member. The 1'700'000'000 expected in the first case is what the builder
    // gives a file when no time is passed.
    std::int64_t last_mtime;
    std::string note;  // empty: none
  };
  const std::vector<Case> cases = {
      {"whole members, no end marker", no_end, 2, 1'700'000'000, "brak znacznika konca archiwum"},
      {"time led by NUL", TarBuilder().block(nul_time).data("x").end().bytes(), 1, 0, ""},
      {"pax time with a letter after it", with_pax_time("1748089464.951928467x"), 1, 1'748'089'464,
       "nieprawidlowy czas w rozszerzonym naglowku, uzyto liczby z jego poczatku albo czasu z naglowka: t"},
      {"pax time with no number", with_pax_time("x12"), 1, 77, "nieprawidlowy czas w rozszerzonym naglowku"},
      {"pax time whole", with_pax_time("1748089464.5"), 1, 1'748'089'464, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    const auto read = read_all(c.tar, &notes);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->size(), c.members);
    EXPECT_EQ(read->back().member.mtime, c.last_mtime);
    // Leniency must not cost content: the member's size and the bytes read have to agree.
    EXPECT_EQ(read->back().content.size(), read->back().member.size);
    if (c.note.empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    }
  }
}

// GNU tar puts the linked file's size in a hard link's header (1815 here) and stores no data
// after it; so do others for devices, folders and FIFOs. Only a pax archive's hard link carries
// data of its own.
TEST(TarReadTest, LinksDevicesFoldersAndFifosCarryNoDataWhateverTheirSize) {
  // The GNU magic marks the archive as not pax, which decides whether a hard link's size is
  // believed.
  const auto gnu = [](TarHeaderBlock& block) { testing::put_text(block, kTarMagic, kGnuMagic); };
  for (const char type : {kTarTypeHardLink, kTarTypeSymlink, kTarTypeCharDevice, kTarTypeBlockDevice,
                          kTarTypeDirectory, kTarTypeFifo}) {
    SCOPED_TRACE(type);
    TarBuilder tar;
    // 1815 bytes would round up to four blocks. If the reader skipped them, after.txt would vanish
    // together with its header.
    tar.block(tar_header("sized", type, 1815, 1'700'000'000, "target", gnu)).file("after.txt", "after").end();
    const auto read = read_all(tar.bytes());
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].member.size, 0u);
    EXPECT_EQ((*read)[0].content, "");
    EXPECT_EQ((*read)[1].member.path, "after.txt");
    EXPECT_EQ((*read)[1].content, "after");
  }
  TarBuilder pax;
  // The pax record in front makes this a pax archive, so the hard link's four bytes are real
  // content. They fill one padded block, and the members after it must still be found.
  pax.pax({{"path", "with-data"}}).block(tar_header("h", kTarTypeHardLink, 4, 1'700'000'000, "t")).data("data");
  pax.link("symlink", kTarTypeSymlink, "t").file("after.txt", "after").end();
  const auto read = read_all(pax.bytes());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].content, "data");
  EXPECT_EQ((*read)[2].content, "after");
}

// Names that are not UTF-8 (Latin-1 from an old Unix tar) are read byte for byte as code page
// 437: two names that differ in one such byte stay two names, and the note names them.
TEST(TarReadTest, NamesThatAreNotUtf8StayDistinct) {
  // 0xE9 and 0xE8 are each followed by a full stop, which is not valid UTF-8. They come out as é
  // and è, the letters Windows-1252 gives them, so the two names stay apart.
  const auto tar = TarBuilder().file("caf\xE9.txt", "1").file("caf\xE8.txt", "2").file("plain.txt", "3").end().bytes();
  std::vector<std::string> notes;
  const auto read = read_all(tar, &notes);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ(tar_member_name((*read)[0].member), "café.txt");
  EXPECT_EQ(tar_member_name((*read)[1].member), "cafè.txt");
  EXPECT_EQ(tar_member_name((*read)[2].member), "plain.txt");
  EXPECT_EQ(tar_listing_entry((*read)[0].member)->path, "café.txt");
  // Both names share a single note, and the plain one, being valid UTF-8, is not in it.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("café.txt, cafè.txt"), std::string::npos) << notes[0];
  EXPECT_EQ(notes[0].find("plain"), std::string::npos) << notes[0];
}

TEST(TarReadTest, ANoteNamesTheFirstFewAndCountsTheRest) {
  TarLeniency leniency;
  // Built with append: "m" + std::to_string(i) trips a false -Wrestrict in mingw's g++ 12.
  for (int i = 0; i < 12; ++i) leniency.pax_times.add(std::string("m").append(std::to_string(i)));
  const auto notes = leniency.notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].ends_with(": m0, m1, m2, m3, m4, m5, m6, m7, m8, m9 i 2 innych")) << notes[0];
}

TEST(TarReadTest, SparseMapsThatLieAreDamage) {
  // Each map is checked against 40,000 real and 6 stored bytes. For example, 39999 + 3 ends at
  // 40002, and lengths 3 + 4 ask for 7 bytes. The offset 2^64 - 1 plus 3 would wrap to 2 and look
  // harmless if the sum were not guarded. The last map lacks the length of its second piece.
  const std::vector<std::string> maps = {
      "1000,3,1002,3",   // overlapping pieces
      "30000,3,1000,3",  // out of order
      "1000,3,39999,3",  // past the real size
      "1000,3,30000,4",  // adds up to more than is stored
      "1000,3",          // less than is stored
      "18446744073709551615,3,1000,3",
      "1000,3,30000",
  };
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    const auto bytes = TarBuilder()
                           .pax({{"GNU.sparse.size", "40000"}, {"GNU.sparse.map", map}})
                           .member("s", kTarTypeFile, "onetwo")
                           .end()
                           .bytes();
    expect_damage(bytes, "pliku rzadkiego");
  }
}

TEST(TarReadTest, ListingEntriesByType) {
  struct Case {
    char type;
    std::string name;
    std::optional<std::string> path;
    EntryKind kind;
    std::uint64_t size;
    std::uint32_t attributes;
  };
  // A trailing slash makes a folder even of a plain file type, and the name is cleaned: ".\w\x"
  // becomes "w/x". Links, devices and FIFOs stay in the listing with a suffix saying they are
  // skipped, while an unknown type such as 'V' gives no entry.
  const std::vector<Case> cases = {
      {kTarTypeFile, "f", "f", EntryKind::File, 4, 32},
      {kTarTypeOldFile, ".\\w\\x", "w/x", EntryKind::File, 4, 32},
      {kTarTypeContiguous, "c", "c", EntryKind::File, 4, 32},
      {kTarTypeFile, "old-dir/", "old-dir", EntryKind::Dir, 0, 16},
      {kTarTypeDirectory, "d/", "d", EntryKind::Dir, 0, 16},
      {kTarTypeHardLink, "h", "h (dowiązanie - pomijane)", EntryKind::File, 0, 1024},
      {kTarTypeSymlink, "s", "s (dowiązanie - pomijane)", EntryKind::File, 0, 1024},
      {kTarTypeCharDevice, "c3", "c3 (dowiązanie - pomijane)", EntryKind::File, 0, 1024},
      {kTarTypeBlockDevice, "b4", "b4 (dowiązanie - pomijane)", EntryKind::File, 0, 1024},
      {kTarTypeFifo, "p6", "p6 (dowiązanie - pomijane)", EntryKind::File, 0, 1024},
      {'V', "volume label", std::nullopt, EntryKind::File, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TarMember member;
    member.type = c.type;
    member.path = c.name;
    // Each member claims 4 bytes, so a 0 in the table shows that the listing dropped the size for
    // that type.
    member.size = 4;
    member.mtime = -11'644'473'601;  // before 1601: no time
    const auto entry = tar_listing_entry(member);
    ASSERT_EQ(entry.has_value(), c.path.has_value());
    // The check above has already made sure that an absent entry was expected.
    if (!entry) continue;
    EXPECT_EQ(entry->path, *c.path);
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->attributes, c.attributes);
    EXPECT_EQ(entry->modified, 0u);
  }
  TarMember timed;
  timed.mtime = 1;
  // The listing counts 100-nanosecond ticks from 1601, so one second after 1970 gets the
  // 11,644,473,600 seconds between the two epochs added before it is scaled.
  EXPECT_EQ(tar_listing_entry(timed)->modified, (1 + 11'644'473'600ull) * 10'000'000ull);
  timed.path = "bad\xFF";
  EXPECT_EQ(tar_listing_entry(timed)->path, "bad\u00FF");  // Windows-1252
}

}  // namespace
}  // namespace kovra
