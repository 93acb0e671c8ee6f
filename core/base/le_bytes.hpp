// Building and bounds-checked reading of the small binary records the system keeps in its own
// files (public keys, identities, factor descriptors, signature digests), on top of the
// little-endian fields of core/base/bytes.hpp. A record is built by appending to a byte vector and
// read through one cursor, so every field of a file goes through the same bounds check.
#pragma once

#include <array>
#include <concepts>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/bytes.hpp"

namespace kovra {

inline void append_bytes(std::vector<std::byte>& out, std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  const std::size_t at = out.size();
  out.resize(at + bytes.size());
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

inline void append_bytes(std::vector<std::byte>& out, std::string_view text) {
  append_bytes(out, bytes_of(text));
}

template <std::unsigned_integral T>
void append_le(std::vector<std::byte>& out, T value) {
  const auto wide = static_cast<std::uint64_t>(value);
  std::array<std::byte, sizeof(T)> field{};
  for (std::size_t i = 0; i < sizeof(T); ++i) field[i] = static_cast<std::byte>((wide >> (8 * i)) & 0xFFu);
  append_bytes(out, field);
}

inline std::string_view bytes_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads fields front to back; a field that would run past the end yields nothing and leaves
// the cursor where it was.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  std::optional<std::span<const std::byte>> take(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    const auto field = bytes_.subspan(offset_, count);
    offset_ += count;
    return field;
  }

  template <std::size_t N>
  std::optional<std::span<const std::byte, N>> take_fixed() {
    const auto field = take(N);
    if (!field) return std::nullopt;
    return field->template first<N>();
  }

  template <std::unsigned_integral T>
  std::optional<T> take_le() {
    const auto field = take(sizeof(T));
    if (!field) return std::nullopt;
    if constexpr (sizeof(T) == 1) {
      return std::to_integer<T>((*field)[0]);
    } else {
      return load_le<T>(*field);
    }
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace kovra
