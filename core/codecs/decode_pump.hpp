// The one loop that drives a decoder over its source: it refills the decoder's input, hands it
// output room, moves from one compressed unit to the next and tells a complete end from a cut
// one. Each library's decoder is a DecodeEngine; the stream readers (stream_decoder.hpp) and the
// raw readers of archive formats (raw_decoder.hpp) are pumps over engines.
//
//   auto reader = make_decode_pump(std::move(source), std::move(engine), failure, std::nullopt);
//   reader->read(buffer);  // decoded bytes; 0 at the end the pump's rule accepts
//
// The data ends in one of two ways:
// - no size given: at the end of the source, after a complete unit. Zero bytes may follow the
//   last unit where the engine allows padding; anything else must start the next unit, or is an
//   error (trailing). A source that ends inside a unit is an error (truncated).
// - a decoded size given: after exactly that many bytes, whatever follows them in the source. A
//   unit that ends before must be followed by another where the engine allows one, or the data
//   is cut (truncated), as it is when the source ends first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "core/base/io.hpp"
#include "core/codecs/stream_decoder.hpp"

namespace kovra {

// One call of a decoder: how much it took and gave, whether a unit (member, stream, frame) ended,
// and its failure.
struct DecodeStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool unit_end = false;
  std::error_code error;
};

class DecodeEngine {
 public:
  virtual ~DecodeEngine() = default;
  // Decodes from `in` into `out`; `input_ended` says that nothing follows `in` in the source.
  virtual DecodeStep step(std::span<const std::byte> in, std::span<std::byte> out, bool input_ended) = 0;
  // Prepares for the next unit after unit_end; false when the format never has one (or reads its
  // concatenated units itself).
  virtual bool restart() = 0;
  // Whether the bytes after the last unit may be zero padding.
  virtual bool allows_zero_padding() const { return false; }
  // Whether the bytes after a unit (at least one) may open another, as far as their first bytes
  // tell; those that cannot are trailing data, not a damaged unit.
  virtual bool may_open_unit(std::span<const std::byte>) const { return true; }
  // The input piece the engine's library is tuned for.
  virtual std::size_t input_bytes() const = 0;
};

// The error the pump itself reports for a cut source or trailing bytes, in the caller's terms.
using DecodeFailure = std::function<std::error_code(StreamDecodeFailure)>;

std::unique_ptr<ByteReader> make_decode_pump(std::unique_ptr<ByteReader> source, std::unique_ptr<DecodeEngine> engine,
                                             DecodeFailure failure, std::optional<std::uint64_t> decoded_size);

}  // namespace kovra
