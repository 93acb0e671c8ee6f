/*
 * Builds and checks the 32-byte footer that closes an archive. Both functions share the offsets
 * and little-endian helpers below, and the two numbers are handed out after size, magic and CRC
 * have passed.
 */
#include "core/kvip/kvip.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/crc32c.hpp"

namespace kovra {

namespace {

constexpr std::size_t kManifestOffsetAt = 8;
constexpr std::size_t kTotalLenAt = 16;

// Lowest byte first: the 32-bit value 0x01020304 becomes 04 03 02 01. `out` must hold at least
// sizeof(T) bytes.
template <class T>
void store_le(std::span<std::byte> out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

template <class T>
T load_le(std::span<const std::byte> in) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(std::to_integer<T>(in[i]) << (8 * i));
  return value;
}

bool starts_with(std::span<const std::byte> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::array<std::byte, kFooterSize> kvip_build_footer(std::uint64_t manifest_offset, std::uint64_t total_len) {
  std::array<std::byte, kFooterSize> footer{};
  std::memcpy(footer.data(), kFooterMagic.data(), kFooterMagic.size());
  store_le(std::span(footer).subspan(kManifestOffsetAt), manifest_offset);
  store_le(std::span(footer).subspan(kTotalLenAt), total_len);
  // Goes last, because it covers bytes 0 to 23, which hold the magic and both numbers.
  store_le(std::span(footer).subspan(kFooterCrcOffset), crc32c(std::span(footer).first(kFooterCrcOffset)));
  return footer;
}

Result<Footer> kvip_parse_footer(std::span<const std::byte> bytes) {
  // The size test comes first so that the fixed offsets used after it stay in range.
  if (bytes.size() != kFooterSize || !starts_with(bytes, kFooterMagic) ||
      crc32c(bytes.first(kFooterCrcOffset)) != load_le<std::uint32_t>(bytes.subspan(kFooterCrcOffset))) {
    return fail(CoreError::corrupted("brak lub uszkodzona stopka (plik uciety?)"));
  }
  return Footer{load_le<std::uint64_t>(bytes.subspan(kManifestOffsetAt)),
                load_le<std::uint64_t>(bytes.subspan(kTotalLenAt))};
}

}  // namespace kovra
