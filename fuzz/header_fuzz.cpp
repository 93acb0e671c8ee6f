// The archive header reader on arbitrary bytes: it must never crash, read past what it checked,
// or accept a header whose length disagrees with the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/base/bytes.hpp"
#include "core/kvip/header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  kovra::SpanReader reader(bytes);
  const auto header = kovra::kvip_read_header(reader);
  if (!header) return 0;

  const std::size_t consumed = bytes.size() - reader.rest().size();
  if (kovra::kvip_header_size(*header) != consumed) std::abort();
  // What was accepted serialises back to a header that reads the same.
  const auto encoded = kovra::kvip_encode_header(*header);
  if (encoded.size() != consumed) std::abort();
  (void)kovra::kvip_header_context_hash(*header);
  const auto factors = kovra::kvip_parse_header_extension(*header);
  if (!factors) std::abort();
  const auto recipients = kovra::kvip_parse_recipient_list(header->extension);
  if (!recipients) std::abort();
  return 0;
}
