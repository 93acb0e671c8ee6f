/*
 * Decodes PDF streams by passing the data through the named filters one after another, each taking
 * the whole output of the one before. Filters that can expand their input write through a
 * FilterOutput, which checks the stream's limit and the document's budget as the output grows. The
 * others build their result first and have it charged afterwards, and so do the predictors, which
 * run on the output of an expanding filter. Malformed input and spent limits come back as errors
 * through the Result values, though zlib and Brotli keep what they decoded before the damage.
 */
#include "core/pdf/pdf_filters.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/codecs/png_decode.hpp"

namespace kovra {

namespace {

// Also the largest piece zlib or Brotli can produce between two checks of the limits.
constexpr std::size_t kInflateChunk = 64 * 1024;
// Codes below 256 stand for single bytes, so the first sequence a stream defines gets code 258.
constexpr int kLzwClear = 256;
constexpr int kLzwEnd = 257;
constexpr int kLzwMaxBits = 12;

CoreError too_large() { return CoreError::limit("PDF stream expands beyond its limit"); }

// Rounds down to whole mebibytes.
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// What a filter has produced so far, charged to the stream's bound and to the document's
// budget before each piece is kept, so neither is passed by more than one piece. The room for
// all that may be kept is reserved at once: it is address space until written, and growing by
// doubling would copy the output and fault in fresh pages several times over, which is most of
// the time a stream that inflates a thousandfold takes.
class FilterOutput {
 public:
  FilterOutput(std::uint64_t limit, PdfMemoryBudget* budget) : limit_(limit), budget_(budget) {
    text_.reserve(static_cast<std::size_t>(budget != nullptr ? std::min(limit, budget->remaining()) : limit));
  }

  // Only accounts for the bytes; the caller adds them to the text afterwards. The stream's limit
  // is checked first, so a piece refused by it costs the budget nothing.
  Status grow(std::size_t bytes) {
    if (text_.size() + bytes > limit_) return std::unexpected(too_large());
    if (budget_ != nullptr) return budget_->charge(bytes);
    return {};
  }
  Status append(const char* bytes, std::size_t size) {
    if (auto room = grow(size); !room) return room;
    text_.append(bytes, size);
    return {};
  }
  std::string& text() { return text_; }

 private:
  std::uint64_t limit_;
  PdfMemoryBudget* budget_;
  std::string text_;
};

// A missing dictionary, a missing key and a value that is not an integer all give the fallback.
std::int64_t integer_entry(const PdfDictionary* dictionary, std::string_view key, std::int64_t fallback) {
  if (dictionary == nullptr) return fallback;
  const PdfObject* value = dictionary->find(key);
  if (value == nullptr) return fallback;
  const auto* integer = std::get_if<std::int64_t>(&value->value);
  return integer != nullptr ? *integer : fallback;
}

// zlib data; a stream cut short keeps what was decoded, as PDF readers do.
Result<std::string> inflate_bounded(std::string_view data, FilterOutput out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected(CoreError::corrupted("zlib could not start"));
  // Created only after inflateInit succeeded, so that every return below releases zlib's state.
  const std::unique_ptr<z_stream, decltype(&inflateEnd)> end(&stream, &inflateEnd);
  // zlib's field is not const, but inflate only reads its input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
  std::array<char, kInflateChunk> chunk;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - stream.avail_out;
    if (auto kept = out.append(chunk.data(), produced); !kept) return std::unexpected(kept.error());
    // zlib reports Z_BUF_ERROR when it can make no progress. If this round still produced bytes,
    // another is tried; with none, the input has run out and the loop ends with what is kept.
    if (status == Z_BUF_ERROR && produced > 0) status = Z_OK;
  }
  if (status == Z_DATA_ERROR && out.text().empty()) return std::unexpected(CoreError::corrupted("damaged FlateDecode data"));
  return std::move(out.text());
}

// Brotli data, bounded and cut short as zlib data is.
Result<std::string> brotli_decode(std::string_view data, FilterOutput out) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (state == nullptr) return std::unexpected(CoreError::corrupted("Brotli could not start"));
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t avail_in = data.size();
  std::array<char, kInflateChunk> chunk;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The first call already offers all the input, so a request for more means the stream was cut
  // short. That ends the loop like success does, and the output so far is returned.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    auto* next_out = reinterpret_cast<std::uint8_t*>(chunk.data());
    std::size_t avail_out = chunk.size();
    result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (auto kept = out.append(chunk.data(), chunk.size() - avail_out); !kept) return std::unexpected(kept.error());
  }
  if (result == BROTLI_DECODER_RESULT_ERROR && out.text().empty()) return std::unexpected(CoreError::corrupted("damaged BrotliDecode data"));
  return std::move(out.text());
}

// Hands out codes with the highest bit first, across byte borders. From the bytes 0x80 0x0B a read
// of 9 bits gives 256 and leaves 7 bits, worth 11, for the next read. Older bits may stay above
// count_ in the buffer; the mask in read removes them.
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}
  // -1 at the end of the data.
  int read(int bits) {
    while (count_ < bits) {
      // A tail shorter than the requested width also ends here, and its bits are not returned.
      if (position_ >= data_.size()) return -1;
      buffer_ = (buffer_ << 8) | static_cast<unsigned char>(data_[position_++]);
      count_ += 8;
    }
    count_ -= bits;
    return static_cast<int>((buffer_ >> count_) & ((1u << bits) - 1));
  }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
  std::uint32_t buffer_ = 0;
  int count_ = 0;
};

// A sequence is stored as the code of its beginning plus one last byte, so a new entry costs the
// same however long the sequence is. The length lets the output grow to its final size before the
// bytes are written.
struct LzwEntry {
  int prefix;  // -1 for the single-byte entries
  char last;
  std::uint32_t length;
};

const LzwEntry& entry_at(const std::vector<LzwEntry>& table, int code) { return table[static_cast<std::size_t>(code)]; }

void append_lzw_entry(std::string& out, const std::vector<LzwEntry>& table, int code) {
  const std::size_t start = out.size();
  out.resize(start + entry_at(table, code).length);
  // The chain runs from the last byte to the first, so the new room is filled from its end
  // backwards.
  for (std::size_t at = out.size(); code >= 0; code = entry_at(table, code).prefix) out[--at] = entry_at(table, code).last;
}

Result<std::string> lzw_decode(std::string_view data, int early_change, FilterOutput out) {
  std::vector<LzwEntry> table;
  table.reserve(std::size_t{1} << kLzwMaxBits);
  const auto reset = [&table] {
    table.clear();
    for (int byte = 0; byte < 256; ++byte) table.push_back({-1, static_cast<char>(byte), 1});
    // Two placeholders for the clear and end codes keep each code equal to its index in the table.
    table.push_back({-1, 0, 0});
    table.push_back({-1, 0, 0});
  };
  reset();
  BitReader bits(data);
  // -1 means that no code came before since the start or the last clear, so there is nothing to
  // extend into a new entry.
  int previous = -1;
  int width = 9;
  // Running out of bits ends decoding just as the end code does, and the output so far is
  // returned.
  for (int code = bits.read(width); code >= 0 && code != kLzwEnd; code = bits.read(width)) {
    if (code == kLzwClear) {
      reset();
      previous = -1;
      width = 9;
      continue;
    }
    const auto size = static_cast<int>(table.size());
    // A code may be one ahead of the table, because the encoder can use a sequence it has only
    // just defined. That works only with a previous code to build it from and room for the entry.
    if (code > size || (code == size && (previous < 0 || size >= (1 << kLzwMaxBits)))) return std::unexpected(CoreError::corrupted("damaged LZWDecode data"));
    if (previous >= 0 && size < (1 << kLzwMaxBits)) {
      // The new entry is the previous sequence plus the first byte of the current one. If the
      // current code is the entry being made, it begins as the previous one does. For codes 65 and
      // 258 at the start of a stream, 258 becomes "A" followed by "A", so the output is "AAA".
      const int first = code == size ? previous : code;
      int head = first;
      while (entry_at(table, head).prefix >= 0) head = entry_at(table, head).prefix;
      table.push_back({previous, entry_at(table, head).last, entry_at(table, previous).length + 1});
    }
    // Must precede the append, which resizes the text without any check of its own.
    if (auto room = out.grow(entry_at(table, code).length); !room) return std::unexpected(room.error());
    append_lzw_entry(out.text(), table, code);
    previous = code;
    // With early_change 1 the width goes from 9 to 10 bits once the table holds 511 entries, with
    // 0 once it holds 512. It stops at 12 bits, and a full table stays in use until a clear code.
    const auto next = static_cast<int>(table.size()) + early_change;
    if (next >= (1 << width) && width < kLzwMaxBits) ++width;
  }
  return std::move(out.text());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_pdf_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

Result<std::string> ascii_hex_decode(std::string_view data) {
  std::string out;
  // The first digit of a pair while it waits for the second; -1 when none waits.
  int high = -1;
  for (const char c : data) {
    if (c == '>') break;
    if (is_pdf_white_space(c)) continue;
    const int value = hex_value(c);
    if (value < 0) return std::unexpected(CoreError::corrupted("damaged ASCIIHexDecode data"));
    if (high < 0) {
      high = value;
    } else {
      out += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  // An odd last digit counts as if a 0 followed: "4A5>" gives 0x4A and 0x50.
  if (high >= 0) out += static_cast<char>(high * 16);
  return out;
}

// Writes digits - 1 bytes, highest first. A short group is filled up with the highest digit, 84,
// so that the bytes kept are not rounded down. For digits 24 and 63 the value 2103 grows to
// 1292118999, whose top byte is 77; filling with zeros would give 76.
void append_base85_group(std::string& out, std::uint64_t value, int digits) {
  for (int i = digits; i < 5; ++i) value = value * 85 + 84;
  for (int i = 0; i < digits - 1; ++i) out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

Result<std::string> ascii85_decode(std::string_view data) {
  std::string out;
  std::uint64_t value = 0;
  int digits = 0;
  for (const char c : data) {
    if (c == '~') break;
    if (is_pdf_white_space(c)) continue;
    // Shorthand for four zero bytes, allowed only between groups. Inside a group it fails the
    // range check below.
    if (c == 'z' && digits == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') return std::unexpected(CoreError::corrupted("damaged ASCII85Decode data"));
    value = value * 85 + static_cast<std::uint64_t>(c - '!');
    if (++digits == 5) {
      // Five digits can reach 4437053124, more than 32 bits hold, which is why the value is kept
      // in 64.
      if (value > UINT32_MAX) return std::unexpected(CoreError::corrupted("damaged ASCII85Decode data"));
      append_base85_group(out, value, 5);
      value = 0;
      digits = 0;
    }
  }
  // One digit cannot describe a whole byte, so a group needs at least two.
  if (digits == 1) return std::unexpected(CoreError::corrupted("damaged ASCII85Decode data"));
  if (digits > 1) append_base85_group(out, value, digits);
  return out;
}

// Each row carries its own PNG filter type byte; a last partial row is dropped.
Result<std::string> png_unpredict(std::string_view data, std::size_t row_bytes, std::size_t pixel) {
  std::string out;
  // The row above the first one counts as all zeros.
  std::vector<std::uint8_t> previous(row_bytes, 0), row(row_bytes);
  for (std::size_t at = 0; at + 1 + row_bytes <= data.size(); at += 1 + row_bytes) {
    const int type = static_cast<unsigned char>(data[at]);
    if (type > 4) return std::unexpected(CoreError::corrupted("damaged PNG predictor row"));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(data.data()) + at + 1, row_bytes, row.begin());
    unfilter_png_row(type, row, previous, pixel);
    out.append(reinterpret_cast<const char*>(row.data()), row_bytes);
    // The restored row becomes the reference for the next one; the old buffer is overwritten in
    // the next round.
    previous.swap(row);
  }
  return out;
}

// TIFF predictor 2 for 8-bit components, the only depth PDF files use it with in practice.
Result<std::string> tiff_unpredict(std::string data, std::size_t row_bytes, std::size_t pixel, std::int64_t bits) {
  if (bits != 8) return std::unexpected(CoreError::unsupported("TIFF predictor with components of " + std::to_string(bits) + " bits"));
  // Works in place from left to right, so each byte adds a neighbour that is already restored:
  // with one byte per pixel, 10, 5, 5 becomes 10, 15, 20. Each row starts afresh, and a partial
  // last row stays unchanged.
  for (std::size_t start = 0; start + row_bytes <= data.size(); start += row_bytes) {
    for (std::size_t i = pixel; i < row_bytes; ++i) data[start + i] = static_cast<char>(data[start + i] + data[start + i - pixel]);
  }
  return data;
}

Result<std::string> unpredict(std::string data, const PdfDictionary* parameters) {
  const std::int64_t predictor = integer_entry(parameters, "Predictor", 1);
  if (predictor == 1) return data;
  const std::int64_t colors = integer_entry(parameters, "Colors", 1);
  const std::int64_t bits = integer_entry(parameters, "BitsPerComponent", 8);
  const std::int64_t columns = integer_entry(parameters, "Columns", 1);
  const bool known_bits = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  // The order matters: colors and bits are known to be positive before they divide. Dividing the
  // bound instead of multiplying columns keeps a huge column count from overflowing, and makes the
  // product below fit.
  if (colors < 1 || colors > 32 || !known_bits || columns < 1 ||
      static_cast<std::uint64_t>(columns) > kPdfMaxPredictorRowBits / static_cast<std::uint64_t>(colors * bits)) {
    return std::unexpected(CoreError::corrupted("bad predictor parameters"));
  }
  // Rows fill whole bytes: 10 columns of one 1-bit colour take 2. Pixels smaller than a byte use a
  // distance of 1.
  const auto row_bytes = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
  const auto pixel = static_cast<std::size_t>(std::max<std::int64_t>(1, colors * bits / 8));
  if (predictor == 2) return tiff_unpredict(std::move(data), row_bytes, pixel, bits);
  // The exact number from 10 to 15 makes no difference, as each row names its own filter type.
  if (predictor >= 10 && predictor <= 15) return png_unpredict(data, row_bytes, pixel);
  return std::unexpected(CoreError::unsupported("predictor " + std::to_string(predictor)));
}

const PdfDictionary* parameters_at(const PdfObject* parameters, std::size_t index, bool in_array) {
  if (parameters == nullptr) return nullptr;
  // The form of Filter decides how the parameters are read: a single filter needs a dictionary, an
  // array needs an array with the same index. Anything else means default parameters.
  if (!in_array) return std::get_if<PdfDictionary>(&parameters->value);
  const auto* array = std::get_if<PdfArray>(&parameters->value);
  if (array == nullptr || index >= array->items.size()) return nullptr;
  return std::get_if<PdfDictionary>(&array->items[index].value);
}

// The filters that only shrink or keep their input (and the predictors) are charged once
// their output is whole: it is never larger than a few times what was charged for their input.
Result<std::string> charged_whole(Result<std::string> output, PdfMemoryBudget* budget) {
  if (!output || budget == nullptr) return output;
  if (auto paid = budget->charge(output->size()); !paid) return std::unexpected(paid.error());
  return output;
}

// The data of a filter that may expand it, before any predictor; nullopt for another filter.
std::optional<Result<std::string>> expanded(std::string_view filter, const PdfDictionary* parameters, std::string_view data,
                                            FilterOutput out) {
  if (filter == "FlateDecode" || filter == "Fl") return inflate_bounded(data, std::move(out));
  if (filter == "BrotliDecode") return brotli_decode(data, std::move(out));
  if (filter == "LZWDecode" || filter == "LZW") {
    // Any EarlyChange other than 0 counts as 1.
    return lzw_decode(data, integer_entry(parameters, "EarlyChange", 1) == 0 ? 0 : 1, std::move(out));
  }
  return std::nullopt;
}

}  // namespace

Status PdfMemoryBudget::charge(std::uint64_t bytes) {
  // Comparing with what remains avoids overflow in the sum. A charge that does not fit sets the
  // total just above the limit, where it stays until reset, so even a later charge of 0 fails.
  // Using exactly the limit is allowed.
  used_ = bytes > remaining() ? limit_ + 1 : used_ + bytes;
  if (!exhausted()) return {};
  return std::unexpected(error());
}

CoreError PdfMemoryBudget::error() const {
  return CoreError::limit(std::string(what_) + " need more memory than the limit of " + mebibytes(limit_));
}

Result<std::string> decode_pdf_filter(std::string_view filter, const PdfDictionary* parameters,
                                      std::string_view data, std::uint64_t limit, PdfMemoryBudget* budget) {
  if (auto output = expanded(filter, parameters, data, FilterOutput(limit, budget))) {
    // Without a predictor the output is already paid for. With one, the restored data is charged
    // on top of the expanded data.
    if (!*output || integer_entry(parameters, "Predictor", 1) == 1) return std::move(*output);
    return charged_whole(unpredict(std::move(**output), parameters), budget);
  }
  if (filter == "ASCIIHexDecode" || filter == "AHx") return charged_whole(ascii_hex_decode(data), budget);
  if (filter == "ASCII85Decode" || filter == "A85") return charged_whole(ascii85_decode(data), budget);
  return std::unexpected(CoreError::unsupported("nieobsługiwany filtr strumienia PDF /" + std::string(filter)));
}

Result<std::string> decode_pdf_stream(const PdfDictionary& dictionary, std::string_view data, PdfMemoryBudget* budget) {
  const PdfObject* filter = dictionary.find("Filter");
  // Unfiltered data is copied without a charge to the budget.
  if (filter == nullptr) return std::string(data);
  const PdfObject* parameters = dictionary.find("DecodeParms");
  std::vector<std::string_view> names;
  const bool in_array = std::holds_alternative<PdfArray>(filter->value);
  if (const auto* name = std::get_if<PdfName>(&filter->value)) names.push_back(name->text);
  if (in_array) {
    for (const PdfObject& item : std::get<PdfArray>(filter->value).items) {
      const auto* name = std::get_if<PdfName>(&item.value);
      if (name == nullptr) return std::unexpected(CoreError::corrupted("bad Filter entry"));
      names.push_back(name->text);
    }
  }
  // An empty array is valid and returns the data as it is; a value that is neither a name nor an
  // array is refused.
  if (names.empty() && !in_array) return std::unexpected(CoreError::corrupted("bad Filter entry"));
  // Worked out once from the encoded size, so chained filters do not multiply it. A stream of 100
  // bytes gets the floor of 1 MiB, since 1024 times its size is less; one of 1 MiB would get 1 GiB
  // and is held to 256 MiB.
  const std::uint64_t limit =
      std::min(kPdfMaxDecodedSize, std::max(kPdfDecodeFloor, kPdfDecodeRatio * static_cast<std::uint64_t>(data.size())));
  std::string current(data);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto decoded = decode_pdf_filter(names[i], parameters_at(parameters, i, in_array), current, limit, budget);
    if (!decoded) return decoded;
    current = std::move(*decoded);
  }
  return current;
}

}  // namespace kovra
