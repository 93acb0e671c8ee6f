/*
 * Checks how a dropped file list is parsed from raw bytes, which paths count as absolute and when
 * a drop is accepted. The helpers build a block the way Windows lays it out: a 20-byte header with
 * the offset of the names, the drop point and a wide flag, then NUL-terminated names closed by an
 * empty one. parse runs such a block through parse_drop_list, and the result is either the list of
 * paths or an error text. Each table row compares that whole result, so the wording of an error
 * matters too.
 */
#include "gui/flows/drop_list.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace kovra::gui {
namespace {

using Bytes = std::vector<std::byte>;

void put_u32(Bytes& out, std::uint32_t value) {
  // Writes the lowest byte first, so 20 becomes 14 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Five 32-bit fields make 20 bytes whatever the offset says; the caller places the names.
Bytes header(std::uint32_t offset, bool wide) {
  Bytes out;
  put_u32(out, offset);
  put_u32(out, 10);  // drop point
  put_u32(out, 20);
  put_u32(out, 0);  // client area
  put_u32(out, wide ? 1 : 0);
  return out;
}

// A wide list: the names as given (each name's NUL included by the caller).
Bytes wide_block(std::u16string_view units, std::uint32_t offset = kDropHeaderBytes) {
  Bytes out = header(offset, true);
  // Makes the names start exactly at the offset. A larger offset pads with zeros, and 19 cuts off
  // the last header byte, which is a zero of the wide flag.
  out.resize(offset);
  const auto* raw = reinterpret_cast<const std::byte*>(units.data());
  out.insert(out.end(), raw, raw + units.size() * 2);
  return out;
}

// Rewrites only the first four bytes, so the block keeps its length and its names stay put.
// Passing the same offset to wide_block would move the names along with it.
Bytes with_offset(Bytes block, std::uint32_t offset) {
  for (std::size_t i = 0; i < 4; ++i) block[i] = static_cast<std::byte>(offset >> (8 * i));
  return block;
}

Bytes ansi_block(std::string_view names) {
  Bytes out = header(kDropHeaderBytes, false);
  for (char c : names) out.push_back(static_cast<std::byte>(c));
  return out;
}

// Windows-1250 stand-in for the tests: ASCII as is, 0xB9 is "ą", anything else above 0x7F is
// invalid in this "code page".
std::optional<std::u16string> decode_test_ansi(std::span<const std::byte> bytes) {
  std::u16string out;
  for (std::byte b : bytes) {
    const auto c = std::to_integer<unsigned char>(b);
    if (c == 0xB9) {
      out.push_back(u'\u0105');
    } else if (c < 0x80) {
      out.push_back(c);
    } else {
      // One undecodable byte fails the whole list, so no partly decoded name comes back.
      return std::nullopt;
    }
  }
  return out;
}

using Outcome = std::expected<std::vector<std::u16string>, std::string_view>;
// The decoder is an argument, so the ANSI rows do not depend on the code page of the machine
// running the tests.
Outcome parse(const Bytes& block) { return parse_drop_list(block, decode_test_ansi); }
Outcome paths(std::vector<std::u16string> list) { return list; }
// The error is held as a view, so the text must outlive the result; the string literals in the
// table do.
Outcome error(std::string_view text) { return std::unexpected(text); }

TEST(DropList, Blocks) {
  const std::u16string too_many = [] {
    std::u16string units;
    // The loop includes its upper bound, which makes 10,001 names. The NUL is added as a separate
    // string because appending a literal stops at its first NUL.
    for (int i = 0; i <= 10'000; ++i) units += u"C:\\a" + std::u16string(1, u'\0');
    return units + std::u16string(1, u'\0');
  }();
  // Offset 21 puts one padding byte after the header, so the 12 bytes of names begin at an odd
  // position and end at 33; the zeros then carry the block to 40.
  Bytes odd_offset = wide_block(std::u16string(u"C:\\a\0\0", 6), 21);
  odd_offset.resize(40, std::byte{0});
  Bytes oversized = wide_block(std::u16string(u"C:\\a\0\0", 6));
  // One byte over the maximum. The list at the front is well formed, which leaves the size as the
  // reason for refusal.
  oversized.resize(kDropBlockMaxBytes + 1);

  struct Case {
    const char* name;
    Bytes block;
    Outcome expected;
  };
  // Strings with NULs inside are given an explicit length, since the constructor would otherwise
  // stop at the first NUL. A changed literal therefore needs its count changed too: "C:\abc" plus
  // one NUL is 7. The single NUL row uses offset 22 so that 22 + 2 = 24 bytes pass the size check
  // that refuses 23, and the missing end of the list is what gets reported.
  const Case cases[] = {
      {"one path", wide_block(std::u16string(u"C:\\Dane\\akta.txt\0\0", 18)), paths({u"C:\\Dane\\akta.txt"})},
      {"two paths, duplicates kept",
       wide_block(std::u16string(u"C:\\a\0\\\\srv\\share\\b\0C:\\a\0\0", 25)),
       paths({u"C:\\a", u"\\\\srv\\share\\b", u"C:\\a"})},
      {"empty list", wide_block(std::u16string(u"\0\0", 2)), paths({})},
      {"single NUL", wide_block(std::u16string(1, u'\0'), 22), error("Niepełna lista plików.")},
      {"no final empty name", wide_block(std::u16string(u"C:\\abc\0", 7)), error("Niepełna lista plików.")},
      {"name without its NUL", wide_block(u"C:\\abcdef"), error("Niepełna lista plików.")},
      {"23 bytes", Bytes(23), error("Nieprawidłowy rozmiar listy plików.")},
      {"over 16 MiB", oversized, error("Nieprawidłowy rozmiar listy plików.")},
      {"offset 19", wide_block(std::u16string(u"C:\\a\0\0", 6), 19), error("Nieprawidłowa lista plików Unicode.")},
      {"offset past the end", with_offset(wide_block(std::u16string(u"\0\0", 2)), 23), error("Nieprawidłowa lista plików Unicode.")},
      {"odd wide offset", odd_offset, error("Nieprawidłowa lista plików Unicode.")},
      {"relative name", wide_block(std::u16string(u"C:\\a\0akta.txt\0\0", 15)), error("Lista zawiera ścieżkę względną.")},
      {"drive-relative name", wide_block(std::u16string(u"C:akta\0\0", 8)), error("Lista zawiera ścieżkę względną.")},
      {"device", wide_block(std::u16string(u"\\\\.\\PhysicalDrive0\0\0", 20)),
       error("Nie można dodawać urządzeń ani potoków.")},
      {"pipe", wide_block(std::u16string(u"\\\\srv\\pipe\\x\0\0", 14)), error("Nie można dodawać urządzeń ani potoków.")},
      {"too many names", wide_block(too_many), error("Lista plików przekracza limit.")},
      {"name too long", wide_block(u"C:\\" + std::u16string(32'765, u'a') + std::u16string(2, u'\0')),
       error("Lista plików przekracza limit.")},
      {"ANSI list", ansi_block(std::string("C:\\\xB9\0D:\\b\0\0", 11)), paths({u"C:\\\u0105", u"D:\\b"})},
      {"ANSI without its end", ansi_block(std::string("C:\\abc\0", 7)), error("Niepełna lista plików ANSI.")},
      {"ANSI invalid byte", ansi_block(std::string("C:\\\x81\0\0", 6)), error("Nieprawidłowa lista plików ANSI.")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.block), c.expected) << c.name;
}

TEST(DropList, LongestNameIsTaken) {
  // Three units of drive prefix and 32,764 letters make 32,767, the longest name accepted; the
  // table's "name too long" row has one letter more.
  const std::u16string longest = u"C:\\" + std::u16string(32'764, u'a');
  ASSERT_EQ(longest.size(), kDropMaxNameUnits);
  EXPECT_EQ(parse(wide_block(longest + std::u16string(2, u'\0'))), paths({longest}));
}

TEST(DropList, AbsoluteWindowsPaths) {
  for (std::u16string_view path : {u"C:\\a", u"z:/a", u"\\\\srv\\s", u"//srv/s", u"\\\\?\\C:\\a"}) {
    EXPECT_TRUE(is_absolute_windows_path(path));
  }
  // "C:" and "C:a" depend on the current directory of that drive, "\a" and "/a" on the current
  // drive, and a digit is no drive letter.
  for (std::u16string_view path : {u"a", u"C:", u"C:a", u"\\a", u"/a", u"1:\\a", u""}) {
    EXPECT_FALSE(is_absolute_windows_path(path));
  }
}

}  // namespace
}  // namespace kovra::gui

namespace kovra::gui {
namespace {

TEST(DropList, WhenADropIsAllowed) {
  // The flags not listed keep their defaults, and the refusals below each switch one of them on.
  const DropConditions ready{Screen::Home, true, true};
  EXPECT_TRUE(drop_allowed(ready));
  for (Screen screen : {Screen::LinkQueue, Screen::Pack, Screen::AdvancedOptions, Screen::SendWizard, Screen::PdfProtect}) {
    EXPECT_TRUE(drop_allowed({screen, true, true})) << static_cast<int>(screen);
  }
  for (Screen screen : {Screen::Progress, Screen::About, Screen::Contents, Screen::PasswordVault, Screen::MouseEntropy}) {
    EXPECT_FALSE(drop_allowed({screen, true, true})) << static_cast<int>(screen);
  }
  // Changes a copy of the ready conditions, so each refusal below comes from a single altered
  // flag.
  const auto with = [&](auto change) {
    DropConditions conditions = ready;
    change(conditions);
    return drop_allowed(conditions);
  };
  EXPECT_FALSE(with([](DropConditions& c) { c.has_files = false; }));     // text, not files
  EXPECT_FALSE(with([](DropConditions& c) { c.copy_offered = false; }));  // a move-only source
  EXPECT_FALSE(with([](DropConditions& c) { c.flow_busy = true; }));
  EXPECT_FALSE(with([](DropConditions& c) { c.task_running = true; }));
  EXPECT_FALSE(with([](DropConditions& c) { c.end_question_open = true; }));
  EXPECT_FALSE(with([](DropConditions& c) { c.close_requested = true; }));
}

}  // namespace
}  // namespace kovra::gui
