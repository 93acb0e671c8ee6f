// The stream filters of PDF files as the reader decodes them: FlateDecode (zlib), BrotliDecode,
// LZWDecode, ASCIIHexDecode and ASCII85Decode, the first three with the PNG and TIFF
// predictors, chained in the order the stream's Filter names them. Every image-only filter is
// refused with its name.
//
// Decoding is bounded: a stream may grow to at most kPdfDecodeRatio times its encoded size
// (with kPdfDecodeFloor bytes allowed to any stream) and never beyond kPdfMaxDecodedSize, so a
// small hostile stream cannot claim memory without limit.
//
//   auto data = decode_pdf_stream(stream.dictionary, stream.data);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/reports/pdf_objects.hpp"

namespace kovra {

inline constexpr std::uint64_t kPdfDecodeRatio = 1024;
inline constexpr std::uint64_t kPdfDecodeFloor = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPdfMaxDecodedSize = std::uint64_t{256} << 20;
// Columns times colours times bits of one predictor row.
inline constexpr std::uint64_t kPdfMaxPredictorRowBits = std::uint64_t{1} << 27;

// The decoded data of a stream whose dictionary holds only direct Filter and DecodeParms
// values (the reader resolves references before it calls this). Errors: Unsupported for a
// filter not listed above, Limit for output beyond the bounds, Corrupted for damaged data.
Result<std::string> decode_pdf_stream(const PdfDictionary& dictionary, std::string_view data);

// One filter by its name, as decode_pdf_stream applies it; `parameters` may be null.
Result<std::string> decode_pdf_filter(std::string_view filter, const PdfDictionary* parameters,
                                      std::string_view data, std::uint64_t limit);

}  // namespace kovra
