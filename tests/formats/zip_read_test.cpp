// ZIP archives built in the test, read through the reader table as the program reads them: names
// from every source a ZIP name can come from, times from the extras before the DOS fields, data
// behind a stub, every method this build decodes, WinZip AES of each strength and vendor version,
// and the damage each check must catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "core/crypto/primitives.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/formats/zip_read.hpp"
#include "core/jobs/listing.hpp"
#include "core/system/win.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using testing::ZipItem;

// The ł takes two bytes in UTF-8, so the archives made here and the reader must derive their keys
// from the same encoded bytes, not from characters.
constexpr std::string_view kPassword = "hasło-testowe";

// Fixed bytes that hardly compress: the top byte of i times a large odd constant, modulo 2^32. It
// begins 0x00, 0x9E, 0x3C, and equal sizes give equal bytes, so a test can build an archive from
// one call and compare the extracted file with another.
std::string noise(std::size_t size) {
  std::string out;
  for (std::uint32_t i = 0; i < size; ++i) out.push_back(static_cast<char>((i * 2654435761u) >> 24));
  return out;
}

// The length is passed along with the pointer, so zero bytes inside salts, verifiers and codes are
// kept.
std::string text_of(std::span<const std::byte> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// An entry encrypted with WinZip AES by this module's own primitives; the interop tests check
// the same code against other archivers.
ZipItem aes_item(std::string name, const std::string& plain, std::uint8_t strength, std::uint16_t vendor,
                 std::string_view password = kPassword) {
  // A fixed salt makes the archive the same on every run. Its length depends on the strength, so
  // the offset where the encrypted data begin does too.
  const std::string salt = noise(zip_aes_salt_size(strength));
  const auto keys = derive_zip_aes_keys(bytes_of(password), bytes_of(salt), zip_aes_key_size(strength));
  std::string cipher = plain;
  // Counter mode works in place and keeps the length, so cipher stays as long as plain.
  ZipAesCtr(keys.encryption_key()).apply(std::as_writable_bytes(std::span(cipher)));
  std::array<std::byte, kSha1Size> mac{};
  // The code is computed over the encrypted bytes, so a change to them can be detected before
  // anything is decrypted.
  Hmac(HashFunction::sha1, keys.mac_key()).update(bytes_of(cipher)).finish(mac);
  // The AES extra field: two bytes of vendor version, the letters AE, one byte of strength, then
  // the method of the data under the encryption. That last value is 0, stored, while the record
  // itself names AES as its method.
  testing::Bytes field;
  testing::put16(field, vendor);
  field.push_back('A');
  field.push_back('E');
  field.push_back(strength);
  testing::put16(field, 0);
  // The entry's data are laid out as salt, password verifier, encrypted bytes and the leading
  // kZipAesMacBytes of the HMAC. The tests that change single bytes count on this order.
  ZipItem item{.name = std::move(name),
               .data = salt + text_of(keys.verifier()) + cipher + text_of(std::span(mac).first(kZipAesMacBytes)),
               .method = kZipMethodAes,
               .flags = kZipFlagEncrypted,
               .extra = testing::extra_block(kZipExtraAes, std::string(field.begin(), field.end()))};
  // The unencrypted bytes stay beside the encrypted ones: damage cases compute a wrong CRC from
  // them, and the flipped byte test compares extracted files with them.
  item.plain = plain;
  // AE-2 leaves the CRC field zero, because a checksum of the plain text would reveal something
  // about it. AE-1 keeps the real CRC.
  if (vendor == kZipAesVendorAe2) item.crc = 0;
  return item;
}

// The Unicode path extra naming `name` for an entry whose stored bytes are `stored`.
std::string unicode_path_extra(std::string_view stored, std::string_view name) {
  // The field holds version 1, the CRC-32 of the stored name, then the UTF-8 name. The checksum
  // ties the extra to one stored name: if a tool renames the entry and copies the extra unchanged,
  // the two no longer fit.
  testing::Bytes crc;
  testing::put32(crc, testing::crc_of(stored));
  return testing::extra_block(kZipExtraUnicodePath, "\x01" + std::string(crc.begin(), crc.end()) + std::string(name));
}

// Writes an archive into a temporary tree, lists it and extracts the listing to "out" beside it.
// Helpers return the error of whichever step failed, so a test sees the same kind of result
// whether listing or extraction refused the archive.
class ZipReadTest : public ::testing::Test {
 protected:
  // The stream is a temporary, closed at the end of its statement, so the bytes are on file before
  // the reader opens the path. Opening truncates, so a shorter archive leaves no tail of the one
  // written before it under the same name.
  std::filesystem::path write(const testing::Bytes& bytes, const std::string& name = "a.zip") {
    const auto path = tree_.at(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // No value means no password was given at all, while an empty string is passed on as a password.
  // The AES tests expect the reader to treat both alike.
  Result<ArchiveContents> list(const testing::Bytes& bytes, std::optional<std::string_view> password = std::nullopt) {
    OpenSecrets secrets;
    if (password) secrets.password = testing::test_password(*password);
    return list_archive_entries(write(bytes), secrets);
  }

  // The output folder is removed before listing, so files from an earlier call cannot satisfy a
  // later check, even when this archive is refused at once.
  Result<ExtractReport> unpack(const testing::Bytes& bytes, std::optional<std::string_view> password = std::nullopt) {
    std::filesystem::remove_all(tree_.at("out"));
    auto listed = list(bytes, password);
    if (!listed) return fail(listed.error());
    return extract_any_archive(*listed, tree_.at("out"), {}, {}, cancel_);
  }

  // Tests compare the result with "<missing>" to say that a file must not exist.
  std::string out(const std::string& name) { return testing::contents(tree_.at("out/" + name)); }

  testing::TempTree tree_{"zip-read"};
  const CancelFlag cancel_{0};
};

TEST_F(ZipReadTest, NamesComeFromEveryPlaceAZipNameCanComeFrom) {
  struct Case {
    std::string what;
    ZipItem item;
    std::string name;
  };
  // The high byte of made_by is the host system, 0 for DOS, and the low byte is version 2.0. A DOS
  // name without a Unicode mark is read as CP437, where 0x82 is é.
  ZipItem dos{.name = "caf\x82.txt", .data = "x", .made_by = 0x0014};
  // No flag and no extra: only the Unix host in the default made_by lets these bytes be taken as
  // UTF-8.
  ZipItem unix_bytes{.name = "zażółć.txt", .data = "x"};
  ZipItem flagged{.name = "żółw.txt", .data = "x", .flags = kZipFlagUtf8, .made_by = 0x0014};
  ZipItem unicode_extra{.name = "old.txt", .data = "x", .made_by = 0x0014,
                        .extra = unicode_path_extra("old.txt", "nowa-ńazwa.txt")};
  // The copy keeps the extra, whose checksum belongs to "old.txt". It does not fit "renamed.txt",
  // so the stored name must win.
  ZipItem stale_extra = unicode_extra;
  stale_extra.name = "renamed.txt";
  const std::vector<Case> cases = {
      {"CP437 from DOS", dos, "café.txt"},
      {"UTF-8 bytes from Unix", unix_bytes, "zażółć.txt"},
      {"flag bit 11", flagged, "żółw.txt"},
      {"Unicode path extra", unicode_extra, "nowa-ńazwa.txt"},
      {"stale Unicode path extra", stale_extra, "renamed.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto listed = list(testing::build_zip({c.item}));
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    // The name is checked in the listing and again on disk, because a user picks files by the
    // first and finds them by the second.
    EXPECT_EQ(contents_entries(*listed)[0].path, c.name);
    ASSERT_TRUE(unpack(testing::build_zip({c.item})).has_value());
    EXPECT_EQ(out(c.name), "x");
  }
}

// One side says its name is Unicode, the other holds the bytes of some legacy code page: the
// same name as long as every ASCII character agrees; Unicode on both sides must be equal.
TEST_F(ZipReadTest, LocalNamesThatDifferOnlyInEncodingAgree) {
  // Both strings spell the same name with one byte for each accented letter. They differ in those
  // four bytes and agree in every ASCII character, which is what the comparison relies on.
  const std::string cp852 = "za\xBE\xA2\x88\x86.txt";   // zażółć.txt
  const std::string cp1250 = "za\xBF\xF3\xB3\xE6.txt";  // zażółć.txt
  // The local flags are cleared so that the directory alone claims UTF-8; the local bytes are then
  // of an unknown code page.
  ZipItem flag_central{.name = "zażółć.txt", .data = "x", .flags = kZipFlagUtf8, .made_by = 0x0014};
  flag_central.local_name = cp852;
  flag_central.local_flags = 0;
  ZipItem extra_central{.name = cp852, .data = "x", .made_by = 0x0014, .extra = unicode_path_extra(cp852, "zażółć.txt")};
  extra_central.local_name = cp1250;  // the same extra, whose checksum fits the central bytes only
  // The '?' is ASCII but stands where the directory has the non-ASCII €. The names must still
  // agree, so the comparison cannot demand that ASCII characters on the local side all have an
  // ASCII partner.
  ZipItem replaced{.name = "café€.txt", .data = "x", .flags = kZipFlagUtf8, .made_by = 0x0014};
  replaced.local_name = "caf\xE9?.txt";  // CP1252, '?' for the character it lacks
  replaced.local_flags = 0;
  // The directory's bytes stay the name: CP437, as a DOS-made name without a Unicode mark.
  ZipItem extra_local{.name = cp852, .data = "x", .made_by = 0x0014};
  // Here the local header is the Unicode side. Extraction still uses the directory's bytes, read
  // as CP437, so the file is named "za╛óêå.txt" although the local extra spells the name properly.
  extra_local.local_name = cp1250;
  extra_local.local_extra = unicode_path_extra(cp1250, "zażółć.txt");
  // 0xE9 is Θ in CP437, hence the expected "cafΘ.txt", even though the local header says é in
  // UTF-8.
  ZipItem flag_local{.name = "caf\xE9.txt", .data = "x", .made_by = 0x0014};
  flag_local.local_name = "café.txt";
  flag_local.local_flags = kZipFlagUtf8;
  // The local bytes are ż in CP852 followed by a backslash where the directory has a slash.
  // Separators decide which folder a file lands in, so this difference is not put down to
  // encoding.
  ZipItem separator = flag_central;
  separator.name = "ż/a.txt";
  separator.local_name = "\xBE\\a.txt";
  ZipItem dot = flag_central;
  dot.local_name = "za\xBE\xA2\x88\x86_txt";
  // Both sides now claim UTF-8, so there is no unknown code page to excuse the different last
  // letter, and the names must match exactly.
  ZipItem both_unicode = flag_central;
  both_unicode.local_name = "zażółw.txt";
  both_unicode.local_flags = kZipFlagUtf8;
  // Shift_JIS: the second byte of 表 is 0x5C, a backslash when read alone.
  ZipItem double_byte = flag_central;
  // The local bytes 0x95 0x5C are one character here, and the slash after them matches the
  // directory's. Reading 0x5C alone as a separator would refuse an honest archive.
  double_byte.name = "表/a.txt";
  double_byte.local_name = "\x95\x5C/a.txt";
  // The slash is gone from the local name. 0x5C cannot serve both as the second half of 表 and as
  // the separator, so no reading matches "表/a.txt". The literal is split because the letter a
  // would otherwise join the hex escape.
  ZipItem double_byte_separator = double_byte;
  double_byte_separator.local_name = "\x95\x5C" "a.txt";
  // The flag says UTF-8, but the bytes are a legacy code page's.
  ZipItem false_flag = flag_central;
  // These bytes start a multi-byte sequence with a continuation byte, which UTF-8 does not allow.
  // The flag therefore cannot be true, and the name is compared as legacy bytes instead of as
  // Unicode.
  false_flag.local_name = cp852;
  false_flag.local_flags = kZipFlagUtf8;
  struct Case {
    std::string what;
    ZipItem item;
    std::optional<std::string> name;  // none: refused
  };
  const std::vector<Case> cases = {
      {"UTF-8 flag in the directory, CP852 in the local header", flag_central, "zażółć.txt"},
      {"Unicode path extra in the directory, CP1250 in the local header", extra_central, "zażółć.txt"},
      {"a character the legacy code page lacks", replaced, "café€.txt"},
      {"Unicode path extra in the local header only", extra_local, "za╛óêå.txt"},
      {"UTF-8 flag in the local header only", flag_local, "cafΘ.txt"},
      {"a separator differs", separator, std::nullopt},
      {"a dot differs", dot, std::nullopt},
      {"Unicode on both sides", both_unicode, std::nullopt},
      {"a double-byte code page whose second byte is ASCII", double_byte, "表/a.txt"},
      {"a separator missing beside a double-byte character", double_byte_separator, std::nullopt},
      {"the UTF-8 flag over legacy bytes", false_flag, "zażółć.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = unpack(testing::build_zip({c.item}));
    // The message is checked as well as the kind, since Corrupted alone could come from some other
    // check and hide that the name comparison let the entry through.
    if (!c.name) {
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().kind(), ErrorKind::Corrupted);
      EXPECT_NE(report.error().message().find("naglowku lokalnym"), std::string::npos) << report.error().message();
      continue;
    }
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(out(*c.name), "x");
  }
}

TEST_F(ZipReadTest, ExactTimesWinOverTheDosFields) {
  // The second is odd, and DOS times count in steps of two seconds, so a result equal to this
  // value cannot have come from DOS fields. The offsets +7 and +9 below mark which extra supplied
  // the time.
  constexpr std::int64_t kUnix = 1'700'000'123;
  testing::Bytes seconds;
  testing::put32(seconds, static_cast<std::uint32_t>(kUnix));
  // The NTFS extra: four reserved bytes, then attribute tag 1 with its size of 24 bytes, which is
  // three 8-byte times. All three are set to the same value.
  testing::Bytes ntfs;
  testing::put32(ntfs, 0);
  testing::put16(ntfs, 1);
  testing::put16(ntfs, 24);
  for (int i = 0; i < 3; ++i) {
    // Each 64-bit time is written as its low half, then its high half, which together make one
    // little-endian number.
    testing::put32(ntfs, static_cast<std::uint32_t>(file_time_from_unix(kUnix + 7)));
    testing::put32(ntfs, static_cast<std::uint32_t>(file_time_from_unix(kUnix + 7) >> 32));
  }
  testing::Bytes unix_old;  // access time, then modification time
  testing::put32(unix_old, static_cast<std::uint32_t>(kUnix - 50));
  testing::put32(unix_old, static_cast<std::uint32_t>(kUnix + 9));
  // The leading 1 is a bit mask saying that only the modification time follows.
  const std::string extended = testing::extra_block(kZipExtraTime, "\x01" + std::string(seconds.begin(), seconds.end()));
  const std::string ntfs_times = testing::extra_block(kZipExtraNtfs, std::string(ntfs.begin(), ntfs.end()));
  const std::string old_unix = testing::extra_block(kZipExtraUnixOld, std::string(unix_old.begin(), unix_old.end()));
  struct Case {
    std::string what;
    std::string extra;
    std::uint64_t expected;
  };
  // The older Unix field is tried before one better source and after another, so it must lose by
  // rank and not by position. Seven bytes are one short of its two 4-byte times; the field is then
  // ignored and the DOS time stands.
  const std::vector<Case> cases = {
      {"DOS fields as UTC", "", file_time_from_unix(1'735'732'800)},  // 2025-01-01 12:00:00
      {"extended timestamp", extended, file_time_from_unix(kUnix)},
      {"NTFS times", ntfs_times, file_time_from_unix(kUnix + 7)},
      {"older Unix field", old_unix, file_time_from_unix(kUnix + 9)},
      {"older Unix field before the extended timestamp", old_unix + extended, file_time_from_unix(kUnix)},
      {"older Unix field after the NTFS times", ntfs_times + old_unix, file_time_from_unix(kUnix + 7)},
      {"older Unix field too short", testing::extra_block(kZipExtraUnixOld, "1234567"), file_time_from_unix(1'735'732'800)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto listed = list(testing::build_zip({{.name = "t.txt", .data = "x", .extra = c.extra}}));
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_entries(*listed)[0].modified, c.expected);
    ASSERT_TRUE(unpack(testing::build_zip({{.name = "t.txt", .data = "x", .extra = c.extra}})).has_value());
    // The file's time is compared in whole seconds: it counts units of 100 ns, so dividing by
    // 10'000'000 drops the fraction.
    EXPECT_EQ(file_info(tree_.at("out/t.txt"))->last_write_time / 10'000'000, c.expected / 10'000'000);
  }
}

TEST_F(ZipReadTest, EntriesListAndExtractWithTheirKinds) {
  const std::string big = noise(300'000);
  // The upper 16 bits of external hold the Unix mode, and 0120777 is a symbolic link with all
  // permissions. For the last entry the host is DOS, so the low byte 0x20 is the attribute set.
  const std::vector<ZipItem> items = {
      {.name = "dir/", .data = ""},
      testing::deflated("dir/big.bin", big),
      {.name = "dir/stored.txt", .data = "stored"},
      {.name = "empty", .data = ""},
      {.name = "link", .data = "target", .external = 0120777u << 16},
      {.name = "dos-attributes.txt", .data = "d", .made_by = 0x0014, .external = 0x20},
  };
  // A stub, and a header of some other tool: the offsets count from the archive's own start.
  for (const std::string_view prefix : {"", "MZ a stub in front of the archive", "15 bytes first:"}) {
    SCOPED_TRACE(prefix);
    const auto zip = testing::build_zip(items, prefix);
    const auto listed = list(zip);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto entries = contents_entries(*listed);
    ASSERT_EQ(entries.size(), 6u);
    // The trailing slash that marks a folder in ZIP is dropped from the listed path; the kind
    // carries that fact instead.
    EXPECT_EQ(entries[0].path, "dir");
    EXPECT_EQ(entries[0].kind, EntryKind::Dir);
    EXPECT_EQ(entries[1].size, big.size());
    // The listing marks the link as skipped within its displayed path, while the extraction report
    // below names it plainly as "link".
    EXPECT_EQ(entries[4].path, "link (dowiązanie - pomijane)");
    // 1024 is 0x400, the Windows reparse point attribute, which is how a link shows itself there.
    // The 32 below is the archive attribute taken over from DOS.
    EXPECT_EQ(entries[4].attributes, 1024u);
    EXPECT_EQ(entries[5].attributes, 32u);
    const auto report = unpack(zip);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(out("dir/big.bin"), big);
    EXPECT_EQ(out("dir/stored.txt"), "stored");
    EXPECT_EQ(out("empty"), "");
    EXPECT_EQ(report->links_skipped, std::vector<std::string>{"link"});
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/link")));
    // The four are big.bin, stored.txt, empty and dos-attributes.txt. An empty file counts as
    // verified too, while the folder and the skipped link do not.
    EXPECT_EQ(report->verified, 4u);
  }
}

TEST_F(ZipReadTest, DamageIsCaughtByTheCheckThatOwnsIt) {
  const std::string text = noise(5000);
  struct Case {
    std::string what;
    std::vector<ZipItem> items;
    ErrorKind kind;
    std::string detail;
  };
  ZipItem wrong_crc = testing::deflated("a.bin", text);
  wrong_crc.crc = testing::crc_of(text) ^ 1;
  ZipItem longer = testing::deflated("a.bin", text);
  // One byte more than the stream yields, then one byte less. The first must fail when the stream
  // ends early, the second when it has more to give; neither may be cut or padded to the stated
  // size.
  longer.stated_size = text.size() + 1;
  ZipItem shorter = testing::deflated("a.bin", text);
  shorter.stated_size = text.size() - 1;
  ZipItem cut = testing::deflated("a.bin", text);
  cut.data.resize(cut.data.size() / 2);
  // In the first 0xFF the lowest bit says final block and the next two bits are 11, a reserved
  // block type, so decoding fails at the very start.
  ZipItem bad_deflate{.name = "a.bin", .data = std::string(64, '\xFF'), .method = kZipMethodDeflate};
  bad_deflate.plain = "x";
  ZipItem other_local{.name = "a.txt", .data = "x"};
  other_local.local_name = "b.txt";
  // Method 6 belongs to the ZIP format but is not decoded here. The error must be Unsupported and
  // name it, so that the user does not take the archive for damaged.
  constexpr std::uint16_t kImplode = 6;
  ZipItem implode{.name = "a.bin", .data = "x", .method = kImplode};
  // A PPMd header asking for the freeze restoration, which variant I revision 1 lacks.
  ZipItem ppmd_freeze{.name = "a.bin", .data = std::string("\x03\x20\0\0\0\0", 6), .method = kZipMethodPpmd};
  // The PPMd header word is 0x2003, low byte first: the low four bits give order 3 + 1 = 4, the
  // next eight give 1 MB, and the top four give restoration method 2, the number the message
  // repeats. In the overlap case local_of = 0 points the second record at the first entry's local
  // header.
  const std::vector<Case> cases = {
      {"CRC", {wrong_crc}, ErrorKind::Corrupted, "suma kontrolna"},
      {"longer stated size", {longer}, ErrorKind::Corrupted, "urywaja sie"},
      {"shorter stated size", {shorter}, ErrorKind::Corrupted, "dluzsze niz deklaruje"},
      {"cut deflate data", {cut}, ErrorKind::Corrupted, "deflate"},
      {"broken deflate data", {bad_deflate}, ErrorKind::Corrupted, "deflate"},
      {"local name differs", {other_local}, ErrorKind::Corrupted, "naglowku lokalnym"},
      {"overlapping entries", {{.name = "a", .data = "x"}, {.name = "a", .data = "x", .local_of = 0}},
       ErrorKind::Corrupted, "nachodza"},
      {"method named", {implode}, ErrorKind::Unsupported, "Implode"},
      {"PPMd header refused", {ppmd_freeze}, ErrorKind::Unsupported, "PPMd: metoda odtwarzania modelu 2 (a.bin)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = unpack(testing::build_zip(c.items));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), c.kind);
    EXPECT_NE(report.error().message().find(c.detail), std::string::npos) << report.error().message();
    // A refused entry must leave no partial file. In the overlap case not even the first of the
    // two records may leave one.
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/a.bin")));
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/a")));
  }
}

// A stored entry is as long as its data, whatever size its records state (here 4 GiB more in a
// ZIP64 field, or less): read whole, checked by its CRC-32, the stated size named in a note.
TEST_F(ZipReadTest, AStoredEntryIsAsLongAsItsData) {
  // This is 2^32 + 5, whose low 32 bits are exactly the true length of "hello". A reader that cut
  // the size to 32 bits would see 5 and miss the disagreement, so the note must show the full
  // value.
  constexpr std::uint64_t kFourGiBMore = 4'294'967'301;
  testing::Bytes zip64;
  testing::put32(zip64, static_cast<std::uint32_t>(kFourGiBMore));
  testing::put32(zip64, static_cast<std::uint32_t>(kFourGiBMore >> 32));
  // The marker in the 32-bit size field sends the reader to the ZIP64 extra for the real number.
  const ZipItem overstated{.name = "five.txt", .data = "hello", .stated_size = kZip64Marker32,
                           .extra = testing::extra_block(kZipExtraZip64, std::string(zip64.begin(), zip64.end()))};
  const ZipItem understated{.name = "five.txt", .data = "hello", .stated_size = 3};
  for (const auto& [item, stated] : {std::pair{overstated, kFourGiBMore}, std::pair{understated, std::uint64_t{3}}}) {
    SCOPED_TRACE(stated);
    const auto zip = testing::build_zip({item});
    const auto listed = list(zip);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    // Listing already reports the length of the data, before anything is extracted.
    EXPECT_EQ(contents_entries(*listed)[0].size, 5u);
    const auto report = unpack(zip);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(out("five.txt"), "hello");
    ASSERT_EQ(report->warnings.size(), 1u);
    EXPECT_NE(report->warnings[0].find("five.txt"), std::string::npos) << report->warnings[0];
    EXPECT_NE(report->warnings[0].find(std::to_string(stated) + " B"), std::string::npos) << report->warnings[0];
    // Since the stated size is not enforced for stored data, the CRC is what must still catch a
    // change, so each item is tried again with one bit of it wrong.
    ZipItem wrong_crc = item;
    wrong_crc.crc = testing::crc_of("hello") ^ 1;
    const auto refused = unpack(testing::build_zip({wrong_crc}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("suma kontrolna"), std::string::npos) << refused.error().message();
  }
}

// A file without a name has nowhere to go: it is left out, named by its place in the directory,
// and the rest is read. A folder without a name is the destination itself.
TEST_F(ZipReadTest, AFileWithoutANameIsLeftOutAndTheRestExtracted) {
  const auto zip = testing::build_zip({{.name = "a.txt", .data = "first"},
                                       {.name = "", .data = "nameless"},
                                       {.name = "./", .data = ""},
                                       {.name = "b.txt", .data = "second"}});
  const auto listed = list(zip);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  // The three left are a.txt, the "./" folder and b.txt. The folder is listed but adds nothing to
  // the file count below.
  EXPECT_EQ(contents_entries(*listed).size(), 3u);
  const auto report = unpack(zip);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(out("a.txt"), "first");
  EXPECT_EQ(out("b.txt"), "second");
  EXPECT_EQ(report->files, 2u);
  ASSERT_EQ(report->warnings.size(), 1u);
  // The position counts from 1 over the whole directory, so the nameless second record is number
  // 2.
  EXPECT_EQ(report->warnings[0], "ZIP: pozycja nr 2 nie ma nazwy - pominieto ja");
}

// Bytes between the central directory and its end record (padding some writers leave): the
// directory stands where the end record says, not right before it.
TEST_F(ZipReadTest, PaddingBeforeTheEndRecordIsPassedOver) {
  for (const std::size_t padding : {std::size_t{1}, std::size_t{4}, std::size_t{100}}) {
    SCOPED_TRACE(padding);
    auto zip = testing::build_zip({{.name = "a.txt", .data = "first"}, {.name = "b.txt", .data = "second"}});
    // An end record without a comment is 22 bytes, so the padding lands right before it. With a
    // stub in front, the gap between the stated and the actual place of the directory is a shift
    // of the whole archive; here that shift is zero, and taking the padding for a stub would
    // misplace every offset.
    zip.insert(zip.end() - 22, padding, 0);
    const auto report = unpack(zip);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(out("a.txt"), "first");
    EXPECT_EQ(out("b.txt"), "second");
  }
}

TEST_F(ZipReadTest, CutAndForeignFilesAreRefusedAsDamage) {
  const auto whole = testing::build_zip({{.name = "a.txt", .data = "hello"}});
  // The cuts leave an empty file, a piece of the first local header, a directory lacking its last
  // 8 bytes and the whole end record, and an end record one byte short.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{10}, whole.size() - 30, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    const auto opened = open_zip_archive(write(testing::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep))));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), ErrorKind::Corrupted);
  }
  // An end record whose directory would lie before the start of the file.
  auto shifted = whole;
  // The directory's offset fills bytes 16 to 19 of the 22-byte end record, so size - 6 is its
  // lowest byte, and 0x7F makes it state 127.
  shifted[shifted.size() - 6] = 0x7F;
  EXPECT_EQ(open_zip_archive(write(shifted)).error().kind(), ErrorKind::Corrupted);
}

TEST_F(ZipReadTest, AesEntriesOfEveryStrengthAndVersionDecrypt) {
  // 70,000 bytes are 4375 AES blocks, so the block counter must carry past its first byte, and the
  // data are longer than 64 KiB.
  const std::string plain = noise(70'000);
  for (const std::uint16_t vendor : {kZipAesVendorAe1, kZipAesVendorAe2}) {
    // Strengths 1, 2 and 3 stand for AES keys of 128, 192 and 256 bits, each with its own salt
    // length.
    for (const std::uint8_t strength : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
      SCOPED_TRACE(std::to_string(vendor) + "/" + std::to_string(strength));
      const auto zip = testing::build_zip({aes_item("secret.bin", plain, strength, vendor)});
      const auto listed = list(zip, kPassword);
      ASSERT_TRUE(listed.has_value()) << listed.error().message();
      const auto& listing = std::get<ArchiveListing>(*listed);
      EXPECT_EQ(listing.protection, kZipAesLabel);
      EXPECT_TRUE(listing.encrypted);
      const auto report = unpack(zip, kPassword);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      EXPECT_EQ(out("secret.bin"), plain);
    }
  }
}

TEST_F(ZipReadTest, AesRefusesMissingAndWrongPasswordsAndChangedData) {
  const std::string plain = noise(10'000);
  const auto zip = testing::build_zip({aes_item("secret.bin", plain, 3, kZipAesVendorAe2)});
  // These errors must come from listing, before the user picks a destination. An empty password
  // counts as none given, and a wrong one is told by the verifier. That is only two bytes, so
  // about one wrong password in 65,536 would pass it, but the fixed salt makes this one fail on
  // every run.
  EXPECT_EQ(list(zip).error().kind(), ErrorKind::PasswordRequired);
  EXPECT_EQ(list(zip, "").error().kind(), ErrorKind::PasswordRequired);
  EXPECT_EQ(list(zip, "wrong").error().kind(), ErrorKind::WrongPassword);
  // A byte of the encrypted data, of the authentication code, and of the AE-1 CRC.
  ZipItem flipped_data = aes_item("secret.bin", plain, 3, kZipAesVendorAe2);
  // At strength 3 the salt takes 16 bytes and the verifier 2, so index 100 lies inside the
  // encrypted data and the password check still passes.
  flipped_data.data[100] ^= 1;
  ZipItem flipped_mac = aes_item("secret.bin", plain, 3, kZipAesVendorAe2);
  // The last byte of the data belongs to the authentication code.
  flipped_mac.data.back() ^= 1;
  for (const auto& item : {flipped_data, flipped_mac}) {
    const auto report = unpack(testing::build_zip({item}), kPassword);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Tampered);
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/secret.bin")));
  }
  // The encrypted data and their code are intact and only the AE-1 checksum is wrong, so the error
  // is Corrupted rather than Tampered.
  ZipItem ae1_crc = aes_item("secret.bin", plain, 1, kZipAesVendorAe1);
  ae1_crc.crc = testing::crc_of(plain) ^ 1;
  EXPECT_EQ(unpack(testing::build_zip({ae1_crc}), kPassword).error().kind(), ErrorKind::Corrupted);
}

// ---- Extraction on several threads ----

// An archive of many entries: files of every kind the workers decode, a folder and a link now and
// then, and one file too large for a worker to hold, which streams in its turn. Each file's bytes
// begin with its own number, so two files swapped would show.
struct ManyEntries {
  // Folders and links stand here among the files, so an index into files is not an index into
  // items.
  std::vector<ZipItem> items;
  std::vector<std::pair<std::string, std::string>> files;  // name and bytes, in archive order
  std::vector<std::string> links;
};

std::string numbered_content(std::size_t number) {
  // Appended piece by piece: g++ 12 warns falsely on "..." + text for mingw.
  std::string out = "plik ";
  out += std::to_string(number);
  out += ":";
  // Even numbers give bytes that hardly compress, odd ones repetitive text. The multipliers
  // scatter the sizes so that neighbours take unequal time: number 2 gets 2 * 7919 % 12'000 = 3838
  // bytes of noise, while number 1 gets words until it reaches 104'729 % 30'000 = 14'729 bytes.
  if (number % 2 == 0) return out + noise((number * 7919) % 12'000);
  for (std::size_t word = 0; out.size() < (number * 104'729) % 30'000; ++word) {
    out += " slowo";
    out += std::to_string(word % 97);
  }
  return out;
}

using Encode = std::function<ZipItem(std::string name, std::string plain, std::size_t number)>;

// A large_at equal to count means no large file, since number stays below count.
ManyEntries many_entries(std::size_t count, std::size_t large_at, const Encode& encode) {
  ManyEntries archive;
  for (std::size_t number = 0; number < count; ++number) {
    std::string folder = "d";
    folder += std::to_string(number / 100);
    folder += "/";
    // The folder entry comes before the files in it, once for each hundred numbers, so 400 files
    // make d0 to d3.
    if (number % 100 == 0) archive.items.push_back({.name = folder, .data = ""});
    const std::string number_text = std::to_string(number);
    // Files 5, 102, 199, 296 and 393 each have a link in front of them. It is an extra entry, so
    // the file of that number is still made.
    if (number % 97 == 5) {
      archive.items.push_back({.name = folder + "link" + number_text, .data = "..", .external = 0120777u << 16});
      archive.links.push_back(archive.items.back().name);
    }
    const std::string name = folder + "f" + number_text;
    // The noise alone has kZipInMemoryEntryBytes, so with the text in front the entry is larger
    // than that limit and takes the streaming path.
    std::string plain = number == large_at ? numbered_content(number) + noise(kZipInMemoryEntryBytes) : numbered_content(number);
    // The encoder gets a copy; plain is moved into files only on the next line, so the two must
    // stay in this order.
    archive.items.push_back(encode(name, plain, number));
    archive.files.emplace_back(name, std::move(plain));
  }
  return archive;
}

ZipItem stored_or_deflated(std::string name, std::string plain, std::size_t number) {
  if (number % 3 == 0) return {.name = std::move(name), .data = std::move(plain)};
  return testing::deflated(std::move(name), std::move(plain));
}

// The first file AES, so that the password given is checked when the archive is listed.
ZipItem deflated_behind_aes(std::string name, std::string plain, std::size_t number) {
  if (number == 0) return aes_item(std::move(name), plain, 3, kZipAesVendorAe2);
  return testing::deflated(std::move(name), std::move(plain));
}

ZipItem aes_of_both_versions(std::string name, std::string plain, std::size_t number) {
  // Even numbers are AE-2 with a 256-bit key and odd ones AE-1 with a 128-bit key, so workers
  // handle differing salt lengths and CRC rules side by side.
  return aes_item(std::move(name), plain, number % 2 == 0 ? 3 : 1, number % 2 == 0 ? kZipAesVendorAe2 : kZipAesVendorAe1);
}

// Adds extraction on a fixed number of threads and a record of the order in which files were
// started. It has a cancel flag of its own because the one in ZipReadTest is const and cannot be
// set.
class ZipExtractTest : public ZipReadTest {
 protected:
  // Extracts on four workers whatever the machine, noting each file the sink starts, in order.
  Result<ExtractReport> unpack_noting(const testing::Bytes& bytes, std::optional<std::string_view> password = std::nullopt,
                                      const std::function<void(const std::string&)>& on_file = {}) {
    std::filesystem::remove_all(tree_.at("out"));
    // Both the folder and the notes are cleared, so one test can run several archives in a loop.
    started_.clear();
    auto listed = list(bytes, password);
    if (!listed) return fail(listed.error());
    ExtractOptions options;
    options.threads = 4;
    const ProgressCallback progress = [&](const Progress& record) {
      // A file may report progress many times, and some records name no file. Only a change of
      // name counts as a start, so on_file runs once for each file as long as the files do not
      // interleave; if they did, a name would appear twice and the order check would fail.
      if (record.current.empty() || (!started_.empty() && started_.back() == record.current)) return;
      started_.push_back(record.current);
      if (on_file) on_file(record.current);
    };
    return extract_any_archive(*listed, tree_.at("out"), options, progress, cancel_flag_);
  }

  std::vector<std::string> started_;
  CancelFlag cancel_flag_{0};
};

TEST_F(ZipExtractTest, ManyEntriesExtractByteForByteInArchiveOrder) {
  struct Case {
    std::string what;
    Encode encode;
    std::optional<std::string_view> password;
  };
  const std::vector<Case> cases = {
      {"stored and deflated", stored_or_deflated, std::nullopt},
      {"AES of both versions", aes_of_both_versions, kPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ManyEntries archive = many_entries(400, 250, c.encode);
    const auto report = unpack_noting(testing::build_zip(archive.items), c.password);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    std::vector<std::string> names;
    for (const auto& [name, plain] : archive.files) {
      names.push_back(name);
      ASSERT_EQ(out(name), plain) << name;
    }
    // Workers may finish in any order, but the sink must start the files in archive order, with
    // the streamed file number 250 in its place among those decoded in memory.
    EXPECT_EQ(started_, names);
    EXPECT_EQ(report->files, archive.files.size());
    EXPECT_EQ(report->verified, archive.files.size());
    EXPECT_EQ(report->dirs, 4u);
    EXPECT_EQ(report->links_skipped, archive.links);
    EXPECT_EQ(report->threads, 4u);
  }
}

TEST_F(ZipExtractTest, AFailedEntryInTheMiddleStopsTheExtractionThere) {
  // File 150 lies in d1, with finished files before it, more of the same folder after it, and all
  // of d2 still to come.
  constexpr std::size_t kFailing = 150;
  struct Case {
    std::string what;
    std::function<void(ZipItem&)> damage;
    ErrorKind kind;
    std::string detail;
  };
  // Needs an item whose plain is set, as deflated and AES items have; dereferencing an empty one
  // would be undefined.
  const auto wrong_crc = [](ZipItem& item) { item.crc = testing::crc_of(*item.plain) ^ 1; };
  // The entry under another password passes listing because file 0 is AES with the right one, so
  // the error appears only when extraction reaches file 150. An empty detail matches any message,
  // leaving just the kind to be checked.
  const std::vector<Case> cases = {
      {"CRC", wrong_crc, ErrorKind::Corrupted, "suma kontrolna"},
      {"cut deflate data", [](ZipItem& item) { item.data.resize(item.data.size() / 2); }, ErrorKind::Corrupted, "deflate"},
      {"method named", [](ZipItem& item) { item.method = 6; }, ErrorKind::Unsupported, "Implode"},
      {"authentication code",
       [](ZipItem& item) {
         item = aes_item(item.name, *item.plain, 3, kZipAesVendorAe2);
         item.data.back() ^= 1;
       },
       ErrorKind::Tampered, ""},
      {"another password", [](ZipItem& item) { item = aes_item(item.name, *item.plain, 3, kZipAesVendorAe2, "inne"); },
       ErrorKind::WrongPassword, ""},
      {"CRC of an entry that streams", wrong_crc, ErrorKind::Corrupted, "suma kontrolna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool streams = c.what.ends_with("streams");
    // For the streaming case the failing file is also the large one; otherwise 300 lies past the
    // last number and nothing streams.
    ManyEntries archive = many_entries(300, streams ? kFailing : 300, deflated_behind_aes);
    // The entry is found by name, since folders and links shift the positions in items.
    c.damage(*std::ranges::find(archive.items, archive.files[kFailing].first, &ZipItem::name));
    const auto report = unpack_noting(testing::build_zip(archive.items), kPassword);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), c.kind) << report.error().message();
    EXPECT_NE(report.error().message().find(c.detail), std::string::npos) << report.error().message();
    for (std::size_t number = 0; number < archive.files.size(); ++number) {
      const auto& [name, plain] = archive.files[number];
      // Workers may already have decoded later entries when file 150 fails. None of those may
      // reach the disk, and everything before it must be complete.
      ASSERT_EQ(out(name), number < kFailing ? plain : "<missing>") << name;
    }
    // The folder entry of d2 comes after the failure, so not even an empty folder may be made.
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/d2")));
  }
}

TEST_F(ZipExtractTest, CancelMidwayKeepsTheFilesBeforeAndWritesNoneAfter) {
  constexpr std::size_t kCancelAt = 180;
  const ManyEntries archive = many_entries(300, 300, stored_or_deflated);
  const std::string cancelling = archive.files[kCancelAt].first;
  // The flag is set from inside the first progress record of file 180, so that file is already
  // under way when the cancel arrives and must still not remain on disk.
  const auto report = unpack_noting(testing::build_zip(archive.items), std::nullopt, [&](const std::string& name) {
    if (name == cancelling) cancel_flag_.store(1);
  });
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), ErrorKind::Cancelled);
  for (std::size_t number = 0; number < archive.files.size(); ++number) {
    const auto& [name, plain] = archive.files[number];
    ASSERT_EQ(out(name), number < kCancelAt ? plain : "<missing>") << name;
  }
  // No further file may be started once the flag is set, even if a worker holds it ready.
  EXPECT_EQ(started_.back(), cancelling);
}

// ---- Archives cut into numbered parts ----

// The bytes cut into `count` parts of one size but the last, written as name.001, name.002, ...;
// returns the size of a part.
std::size_t write_parts(testing::TempTree& tree, const testing::Bytes& bytes, const std::string& name, std::size_t count) {
  // Rounded up so that count parts always hold everything: 10 bytes in 3 parts make 4, 4 and 2.
  const std::size_t part_size = (bytes.size() + count - 1) / count;
  for (std::size_t n = 0; n < count; ++n) {
    // Both ends are clamped because rounding up can use the bytes up early: 5 bytes in 4 parts
    // make 2, 2, 1 and an empty one, whose start would otherwise lie past the end. The names hold
    // for up to nine parts.
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n * part_size, bytes.size()));
    const auto to = bytes.begin() + static_cast<std::ptrdiff_t>(std::min((n + 1) * part_size, bytes.size()));
    tree.file(name + ".00" + std::to_string(n + 1), std::string(from, to));
  }
  return part_size;
}

// Entries that straddle the parts decode on four workers at once, whichever part is named.
TEST_F(ZipExtractTest, PartsReadAsOneArchiveFromAnyPart) {
  const ManyEntries archive = many_entries(120, 120, aes_of_both_versions);
  write_parts(tree_, testing::build_zip(archive.items), "p.zip", 4);
  // The first, a middle and the last part are given in turn. A later part begins wherever the cut
  // fell, so the format is passed in rather than told from its first bytes.
  for (const std::string given : {"p.zip.001", "p.zip.003", "p.zip.004"}) {
    SCOPED_TRACE(given);
    std::filesystem::remove_all(tree_.at("out"));
    const auto listed = list_with_format_reader(tree_.at(given), ArchiveFormat::Zip, testing::test_password(kPassword));
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ExtractOptions options;
    options.threads = 4;
    const auto report = extract_with_format_reader(*listed, tree_.at("out"), options, {}, cancel_flag_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->verified, archive.files.size());
    for (const auto& [name, plain] : archive.files) ASSERT_EQ(out(name), plain) << name;
  }
}

// One flipped byte in any part: data stored as they are, plain or encrypted, are covered byte
// for byte by a CRC-32 or an authentication code, so a flip there is always refused; a flip
// elsewhere (the local headers' copies of what the reader takes from the central directory, the
// times, the unused bits at the end of a deflate stream) is refused or yields exactly the packed
// files.
TEST_F(ZipReadTest, AFlippedByteInAnyPartNeverPassesChangedData) {
  // Small items keep the archive short, because the loop below reads it again for every byte. They
  // cover a folder, stored data, deflate and both AES versions.
  const std::vector<ZipItem> items = {
      {.name = "d/", .data = ""},
      {.name = "d/stored.txt", .data = "zapisane bez kompresji " + noise(60)},
      testing::deflated("d/deflated.txt", std::string(300, 'z') + "koniec"),
      aes_item("aes.bin", noise(150), 3, kZipAesVendorAe2),
      aes_item("ae1.bin", noise(90), 1, kZipAesVendorAe1),
  };
  const testing::Bytes whole = testing::build_zip(items);
  const std::size_t part_size = write_parts(tree_, whole, "f.zip", 3);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> data;  // where data stored as they are lie
  std::uint64_t data_bytes = 0;
  {
    // Offsets count through the joined archive, as the loop's at does, not within a part. The
    // enclosing block ends the archive's life before the loop rewrites the files it was opened
    // from.
    auto archive = open_zip_archive(tree_.at("f.zip.002"));
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ZipEntry& entry = archive->directory.entries[i];
      // For an AES entry this is the method under the encryption, so both AES items count as
      // stored. Their ranges take in the salt, verifier and authentication code as well as the
      // encrypted bytes.
      if (entry.data_method() != kZipMethodStore) continue;
      data.emplace_back(archive->data_offsets[i], archive->data_offsets[i] + entry.compressed_size);
      data_bytes += entry.compressed_size;
    }
  }
  const auto in_data = [&](std::size_t at) {
    return std::ranges::any_of(data, [&](const auto& range) { return at >= range.first && at < range.second; });
  };
  // Without a destination the archive is only checked; with one it is also written out. Errors of
  // listing and of extraction are both returned as a refusal.
  const auto read = [&](const std::optional<std::filesystem::path>& destination) -> Status {
    OpenSecrets secrets;
    secrets.password = testing::test_password(kPassword);
    const auto listed = list_archive_entries(tree_.at("f.zip.001"), secrets);
    if (!listed) return fail(listed.error());
    const auto report = extract_any_archive(*listed, destination, {}, {}, cancel_);
    if (!report) return fail(report.error());
    return {};
  };
  // The untouched archive must read well first, or every refusal in the loop would prove nothing.
  ASSERT_TRUE(read(std::nullopt).has_value());
  std::size_t refused_in_data = 0;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    const std::string part = "f.zip.00" + std::to_string(at / part_size + 1);
    const std::string original = testing::contents(tree_.at(part));
    std::string flipped = original;
    // One bit changes, and which one moves with the position. With parts of 400 bytes, at = 405
    // would be byte 5 of part 2, bit 405 % 8 = 5, a change of 0x20.
    flipped[at % part_size] = static_cast<char>(static_cast<unsigned char>(flipped[at % part_size]) ^ (1u << (at % 8)));
    tree_.file(part, flipped);
    if (read(std::nullopt).has_value()) {
      EXPECT_FALSE(in_data(at)) << "a flip in stored data at " << at << " passed";
      std::filesystem::remove_all(tree_.at("out"));
      // The flip went unnoticed, so the files are now really extracted and compared with what was
      // packed.
      ASSERT_TRUE(read(tree_.at("out")).has_value()) << at;
      for (const auto& item : items) {
        if (item.name.ends_with('/')) continue;
        // Items stored plainly have no separate plain, so their data are the expected content.
        EXPECT_EQ(out(item.name), item.plain.value_or(item.data)) << at;
      }
    } else if (in_data(at)) {
      ++refused_in_data;
    }
    // The part is restored before the next round, so that each archive tried differs from the good
    // one by a single bit.
    tree_.file(part, original);
  }
  // Each byte of the stored ranges must have been refused exactly once, which also shows that the
  // ranges lie within the archive.
  EXPECT_EQ(refused_in_data, data_bytes);
  // Guards against ranges that came out empty, which would make the equality above trivial. The
  // sum is 83 + 178 + 110 = 371: the stored file, then each AES item with its salt, verifier, data
  // and code.
  EXPECT_GT(data_bytes, 300u);
}

TEST(ZipLabelsTest, LabelsFollowTheEncryptionsInUse) {
  // The first argument stands for AES and the second for ZipCrypto. The texts are shown to the
  // user, so they are compared in full, including the shorter wording when both are in use.
  EXPECT_EQ(zip_encryption_label(false, false), kNoEncryptionLabel);
  EXPECT_EQ(zip_encryption_label(true, false), "ZIP AES");
  EXPECT_EQ(zip_encryption_label(false, true), "ZipCrypto (przestarzałe, łamliwe)");
  EXPECT_EQ(zip_encryption_label(true, true), "ZIP AES + ZipCrypto (przestarzałe)");
}

TEST(ZipRecordsTest, DosTimesAndCp437Convert) {
  // A DOS date packs years since 1980 in seven bits, the month in four and the day in five: 0x5A21
  // is 45, 1 and 1, so 2025-01-01. In the time 0x6000 the top five bits are 12 hours. Dates that
  // cannot exist give 0 instead of a shifted day.
  EXPECT_EQ(file_time_from_dos(0x5A21, 0x6000), file_time_from_unix(1'735'732'800));
  EXPECT_EQ(file_time_from_dos(0x0021, 0x0000), file_time_from_unix(315'532'800));  // 1980-01-01
  EXPECT_EQ(file_time_from_dos(0x0000, 0x0000), 0u);                                 // no day, no month
  EXPECT_EQ(file_time_from_dos(0x01A1, 0x0000), 0u);                                 // month 13
  // 0xFF is a no-break space in CP437, not an ordinary one. The literal is split so that the
  // letter a is not read as part of the hex escape.
  EXPECT_EQ(utf8_from_cp437("\x80\x9B\xE1\xFF" "a"), "Ç¢ß\u00A0a");
}

}  // namespace
}  // namespace kovra
