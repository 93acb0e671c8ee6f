/*
 * Picks the likely encodings of a text and returns one decoded string for each. A byte-order mark
 * settles UTF-16 at once; otherwise the position of zero bytes decides, since Latin letters in
 * UTF-16 have a zero high byte: at odd offsets in little-endian, at even ones in big-endian.
 */
#include "core/reports/document_text.hpp"

#include <algorithm>

#include "core/base/text.hpp"

namespace kovra {
namespace {

struct ZeroCounts {
  std::size_t pairs = 0;
  std::size_t even = 0;  // zero bytes at even offsets
  std::size_t odd = 0;
};

ZeroCounts count_zero_bytes(std::string_view bytes) {
  ZeroCounts counts;
  // Only whole pairs count: 9 bytes give 4 pairs and the last byte is ignored.
  counts.pairs = std::min(bytes.size(), kTextSniffBytes) / 2;
  for (std::size_t i = 0; i < counts.pairs * 2; ++i) {
    if (bytes[i] != '\0') continue;
    (i % 2 == 0 ? counts.even : counts.odd) += 1;
  }
  return counts;
}

// Zeros in at least 30% of the pairs at one offset and in at most 5% at the other.
bool mostly_zero_at(std::size_t here, std::size_t other, std::size_t pairs) {
  // Of 20 pairs, 6 zeros here and 1 at the other offset pass (60 >= 60, 20 <= 20). `pairs` must
  // not be 0, or both tests would hold.
  return here * 10 >= pairs * 3 && other * 20 <= pairs;
}

}  // namespace

std::vector<std::string> decode_text_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return {decode_utf16_lossy(bytes.substr(2), false)};
  if (bytes.starts_with("\xFE\xFF")) return {decode_utf16_lossy(bytes.substr(2), true)};
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (bytes.size() > 7) {
    const ZeroCounts zeros = count_zero_bytes(bytes);
    if (mostly_zero_at(zeros.odd, zeros.even, zeros.pairs)) {
      return {decode_utf16_lossy(bytes, false), replace_invalid_utf8(bytes)};
    }
    if (mostly_zero_at(zeros.even, zeros.odd, zeros.pairs)) {
      return {decode_utf16_lossy(bytes, true), replace_invalid_utf8(bytes)};
    }
  }
  std::vector<std::string> texts{replace_invalid_utf8(bytes)};
  // Zeros without a clear pattern prove nothing, so UTF-8 stays first and both byte orders are
  // added.
  if (bytes.find('\0') != std::string_view::npos) {
    texts.push_back(decode_utf16_lossy(bytes, false));
    texts.push_back(decode_utf16_lossy(bytes, true));
  }
  return texts;
}

}  // namespace kovra
