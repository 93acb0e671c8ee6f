// The footer parser on arbitrary bytes: a footer it accepts must be the one the builder makes
// from the parsed values, apart from the 4 reserved bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/kvip/kvip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const auto footer = kovra::kvip_parse_footer(bytes);
  if (!footer) return 0;
  if (size != kovra::kFooterSize) __builtin_trap();
  const auto built = kovra::kvip_build_footer(footer->manifest_offset, footer->total_len);
  if (std::memcmp(built.data(), data, 28) != 0) __builtin_trap();
  return 0;
}
