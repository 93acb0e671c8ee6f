// The stream filters of PDF files as the reader decodes them: FlateDecode (zlib), BrotliDecode,
// LZWDecode, ASCIIHexDecode and ASCII85Decode, the first three with the PNG and TIFF
// predictors, chained in the order the stream's Filter names them. Every image-only filter is
// refused with its name.
//
// Decoding is bounded: a stream may grow to at most kPdfDecodeRatio times its encoded size
// (with kPdfDecodeFloor bytes allowed to any stream) and never beyond kPdfMaxDecodedSize, so a
// small hostile stream cannot claim memory without limit. With a PdfMemoryBudget, every filter
// charges its output to it as the output grows, so the many streams of one document together
// stop at the document's limit, and a bomb stops there before it is whole.
//
//   PdfMemoryBudget budget(pdf_memory_budget(bytes.size()), "PDF objects");
//   auto data = decode_pdf_stream(stream.dictionary, stream.data, &budget);
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/pdf/pdf_objects.hpp"

namespace kovra {

inline constexpr std::uint64_t kPdfDecodeRatio = 1024;
inline constexpr std::uint64_t kPdfDecodeFloor = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPdfMaxDecodedSize = std::uint64_t{256} << 20;
// Columns times colours times bits of one predictor row.
inline constexpr std::uint64_t kPdfMaxPredictorRowBits = std::uint64_t{1} << 27;

// Memory charged while reading one document; once spent, every further charge fails with the
// same error, which names `what` and the limit.
class PdfMemoryBudget {
 public:
  PdfMemoryBudget(std::uint64_t limit, std::string_view what) : limit_(limit), what_(what) {}

  Status charge(std::uint64_t bytes);
  bool exhausted() const { return used_ > limit_; }
  std::uint64_t remaining() const { return limit_ - std::min(used_, limit_); }
  CoreError error() const;
  void reset() { used_ = 0; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::string_view what_;
};

// The decoded data of a stream whose dictionary holds only direct Filter and DecodeParms
// values (the reader resolves references before it calls this); the output of every filter of
// the chain is charged to `budget` when one is given. Errors: Unsupported for a filter not
// listed above, Limit for output beyond the bounds or the budget, Corrupted for damaged data.
Result<std::string> decode_pdf_stream(const PdfDictionary& dictionary, std::string_view data,
                                      PdfMemoryBudget* budget = nullptr);

// One filter by its name, as decode_pdf_stream applies it; `parameters` and `budget` may be null.
Result<std::string> decode_pdf_filter(std::string_view filter, const PdfDictionary* parameters,
                                      std::string_view data, std::uint64_t limit, PdfMemoryBudget* budget = nullptr);

}  // namespace kovra
