/*
 * Converts between 8-bit encodings and UTF-8 through fixed tables. The two code page decoders
 * share one loop that copies ASCII and looks up the upper half. PDFDocEncoding goes both ways:
 * pdf_doc_character maps a byte to its character, and encode_pdf_doc reverses that by testing the
 * direct mapping first and then searching the same tables, so the two directions cannot drift
 * apart.
 */
#include "core/base/code_page.hpp"

#include <algorithm>
#include <array>

#include "core/base/text.hpp"

namespace kovra {
namespace {

// The upper half of code page 437; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// 0x80-0x9F of Windows-1252; from 0xA0 on it is Latin-1, each byte its own code point.
constexpr std::array<char16_t, 32> kCp1252C1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F hold spacing accents, 0x80..0xA0
// typographic marks and letters; 0x7F, 0x9F and 0xAD stand for nothing.
constexpr std::array<char32_t, 8> kPdfDocAccents{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kPdfDocHighMarks{
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kReplacementCharacter, 0x20AC};

// A character's place in the table, counted from `first`, is its byte: U+0141 sits at index 21 of
// the high marks, so it becomes 0x80 + 21 = 0x95.
std::optional<unsigned char> byte_among(std::span<const char32_t> characters, unsigned char first, char32_t character) {
  const auto found = std::find(characters.begin(), characters.end(), character);
  if (found == characters.end()) return std::nullopt;
  return static_cast<unsigned char>(first + (found - characters.begin()));
}

std::optional<unsigned char> pdf_doc_byte(char32_t character) {
  // The high marks hold U+FFFD as the filler for 0x9F; without this check the search below would
  // find it and encode it as that byte.
  if (character == kReplacementCharacter) return std::nullopt;
  // A character keeps its own value only if that byte decodes back to it. U+00E9 passes as 0xE9,
  // but U+00A0 does not, because byte 0xA0 stands for U+20AC; it is in neither table and so has no
  // byte.
  if (character <= 0xFF && pdf_doc_character(static_cast<unsigned char>(character)) == character) {
    return static_cast<unsigned char>(character);
  }
  if (const auto accent = byte_among(kPdfDocAccents, 0x18, character)) return accent;
  return byte_among(kPdfDocHighMarks, 0x80, character);
}

// Needs a byte of 0x80 or more, since the index would wrap below that; utf8_from_code_page calls
// it for no other. Byte 0x82 reads index 2, U+00E9.
char16_t cp437_char(unsigned char byte) { return kCp437High[byte - 0x80]; }

char16_t cp1252_char(unsigned char byte) { return byte < 0xA0 ? kCp1252C1[byte - 0x80] : byte; }

// The lookup is a template argument, so each code page gets its own loop with the call fixed at
// compile time.
template <char16_t (*high_char)(unsigned char)>
std::string utf8_from_code_page(std::string_view bytes) {
  std::string out;
  // Only a lower bound: each byte from 0x80 up becomes two or three bytes of UTF-8, and the string
  // grows as needed.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      append_utf8(out, high_char(byte));
    }
  }
  return out;
}

}  // namespace

std::string utf8_from_cp437(std::string_view bytes) { return utf8_from_code_page<cp437_char>(bytes); }

std::string utf8_from_cp1252(std::string_view bytes) { return utf8_from_code_page<cp1252_char>(bytes); }

char32_t pdf_doc_character(unsigned char byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kPdfDocAccents[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kPdfDocHighMarks[byte - 0x80];
  if (byte == 0x7F || byte == 0xAD) return kReplacementCharacter;
  return byte;
}

std::optional<std::size_t> encode_pdf_doc(std::string_view utf8, std::span<char> out) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto character = decode_utf8_at(utf8, at);
    const auto byte = character ? pdf_doc_byte(character->code_point) : std::nullopt;
    if (!byte) return std::nullopt;
    // Counting goes on after `out` is full, so a result above out.size() tells the caller that the
    // text was cut: 40 characters into 32 bytes write 32 and return 40. When a later character
    // fails, the bytes already written stay in `out`.
    if (length < out.size()) out[length] = static_cast<char>(*byte);
    ++length;
    at += character->length;
  }
  return length;
}

}  // namespace kovra
