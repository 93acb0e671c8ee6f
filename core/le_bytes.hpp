// Little-endian building and bounds-checked reading of the small binary records the system
// keeps in its own files (public keys, identities, factor descriptors, signature digests).
// A record is built by appending to a byte vector and read through one cursor, so every
// field of a file goes through the same bounds check.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

template <std::unsigned_integral T>
void append_le(std::vector<std::byte>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFFu));
  }
}

inline void append_bytes(std::vector<std::byte>& out, std::span<const std::byte> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_bytes(std::vector<std::byte>& out, std::string_view text) {
  append_bytes(out, std::as_bytes(std::span(text.data(), text.size())));
}

inline std::span<const std::byte> text_bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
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
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(value | static_cast<T>(std::to_integer<T>((*field)[i]) << (8 * i)));
    }
    return value;
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace kovra
