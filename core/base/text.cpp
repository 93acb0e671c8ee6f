/*
 * Converts text between UTF-8, UTF-16, UTF-32 and native paths, with small helpers for hex, ASCII
 * case and numbered names. UTF-8 is read through decode_utf8_at, a strict decoder whose empty
 * result each caller answers in its own way: a replacement character, a false result or an
 * assertion. UTF-8 is built from code points by append_utf8, which encodes what it is given
 * without checking it. The functions share no state, so they can be called in any order and from
 * several threads.
 */
#include "core/base/text.hpp"
#include "core/base/utf16.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace kovra {

std::string indexed(std::string_view before, std::uint64_t index, std::string_view after) {
  return std::string(before) + std::to_string(index) + std::string(after);
}
namespace {

// For char16_t text and for Windows' wchar_t paths alike.
template <class Unit>
std::string utf16_units_to_utf8_lossy(std::basic_string_view<Unit> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(units[i]);
    // Past the end this is 0, which is no low surrogate, so a high surrogate in last place becomes
    // a replacement character.
    const auto next = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : char32_t{0};
    if (is_high_surrogate(unit) && is_low_surrogate(next)) {
      append_utf8(out, join_surrogates(unit, next));
      // The low half was consumed with the high one; without this step it would be seen again as
      // unpaired.
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// UTF-16 on Windows, bytes natively. The library's own conversion would throw on an unpaired
// surrogate, which an NTFS name may hold.
template <class Native>
std::string native_to_utf8(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return utf16_units_to_utf8_lossy(std::wstring_view(native));
  } else {
    return std::string(native);
  }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // A char8_t string is taken as UTF-8 on every platform, whereas plain char would go through the
  // code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

// Native bytes outside Windows need not be UTF-8, so the path's text is still cleaned here before
// it is used as a name.
std::string name_text(const std::filesystem::path& name) { return replace_invalid_utf8(path_to_utf8(name)); }

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Lowering ASCII never changes the length, so texts of different sizes are told apart without
  // making copies.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Fills from the right, so short values are padded with zeros and digits that do not fit are
// dropped from the left: 0x1AB gives "01AB" with 4 digits and "AB" with 2.
std::string hex_upper(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the table.
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// `at` must lie inside the text. The lead byte gives the length and the top bits, then each
// following byte adds six more: E2 82 AC starts at 0x2, becomes 0x82 and ends as U+20AC. A
// sequence cut off by the end of the text yields nothing.
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3Fu);
  }
  // The smallest code point that needs each length, indexed by the length. It refuses overlong
  // forms, which would give one character several spellings: C0 80 decodes to 0, below the 0x80
  // required of two bytes.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Char{code, length};
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(static_cast<unsigned char>(byte))); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving C3 A9.
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const auto decoded = decode_utf8_at(text, at)) {
      out.append(text.substr(at, decoded->length));
      at += decoded->length;
    } else {
      append_utf8(out, kReplacementCharacter);
      // Moves on by one byte only, so a valid character right after a bad byte is kept. A trailing
      // E2 82 therefore becomes two replacement characters.
      ++at;
    }
  }
  return out;
}

// Counts the hex digits the value needs and widens to `min_digits`, so no digit is lost: with a
// minimum of 4, 0x41 gives "0041" and 0x1F600 gives "1F600". Stopping at 8 digits keeps the shift
// below the 32 bits of the value.
std::string code_point_hex(char32_t code_point, int min_digits) {
  int digits = 1;
  while (digits < 8 && (code_point >> (4 * digits)) != 0) ++digits;
  return hex_upper(code_point, std::max(digits, min_digits));
}

std::u32string utf8_to_utf32_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    out += decoded ? decoded->code_point : kReplacementCharacter;
    at += decoded ? decoded->length : 1;
  }
  return out;
}

std::string utf32_to_utf8(std::u32string_view characters) {
  std::string out;
  out.reserve(characters.size());
  for (const char32_t c : characters) append_utf8(out, c);
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) { return utf16_units_to_utf8_lossy(units); }

std::string decode_utf16_lossy(std::string_view bytes, bool big_endian) {
  // Halving rounds down, so an odd last byte is ignored: 5 bytes give 2 units.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return utf16_to_utf8_lossy(units);
}

void append_utf16le(std::string_view valid_utf8, std::vector<std::byte>& out) {
  const auto put = [&out](char32_t unit) {
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
  };
  for (std::size_t at = 0; at < valid_utf8.size();) {
    const auto decoded = decode_utf8_at(valid_utf8, at);
    // Invalid input breaks the caller's side of the contract; it is not replaced here as in the
    // lossy conversions.
    assert(decoded);
    at += decoded->length;
    const char32_t c = decoded->code_point;
    if (c < 0x10000) {
      put(c);
    } else {
      // Above 0xFFFF the 20 bits left after subtracting 0x10000 are split in two: U+1F600 leaves
      // 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

std::optional<std::u16string> utf32_to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    // One surrogate or value out of range fails the whole text, so no partial result is returned;
    // empty input still gives an empty string.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::u32string utf16_to_utf32(std::u16string_view units) {
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      // Undoes the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      out += 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    } else {
      out += unit;
    }
  }
  return out;
}

// Puts the number before the last extension: with 2, "notes.txt" becomes "notes (2).txt" and
// "a.tar.gz" becomes "a.tar (2).gz".
std::string numbered_name(std::string_view name, std::uint32_t n) {
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so ".profile" becomes ".profile (2)".
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Most text is ASCII, which is valid byte by byte and needs no decoding.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = decode_utf8_at(text, i);
    if (!decoded) return false;
    // Steps over the whole character, since its continuation bytes would be refused as lead bytes.
    i += decoded->length;
  }
  return true;
}

}  // namespace kovra
