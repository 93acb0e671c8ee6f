// The text of a document whose encoding nobody declared, as link analysis reads it: UTF-16 by
// its byte-order mark, else UTF-8, with the UTF-16 readings added when zero bytes suggest them.
// Every reading is lossy (U+FFFD for what does not decode), so a scanner always gets text; a
// scanner runs over every candidate and the report drops the duplicates.
//
//   for (const std::string& text : decode_text_bytes(bytes)) scan_text_for_links(report, text, ...);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// How many bytes from the start the zero-byte test looks at.
inline constexpr std::size_t kTextSniffBytes = 4096;

// One to three candidate texts, the likeliest first:
// - FF FE or FE FF at the start: the rest as UTF-16LE or UTF-16BE, alone;
// - else (after an UTF-8 byte-order mark) more than 7 bytes whose pairs have zeros mostly at odd
//   offsets: [UTF-16LE, UTF-8]; mostly at even offsets: [UTF-16BE, UTF-8];
// - else UTF-8, followed by UTF-16LE and UTF-16BE when the bytes hold any zero byte.
std::vector<std::string> decode_text_bytes(std::string_view bytes);

}  // namespace kovra
