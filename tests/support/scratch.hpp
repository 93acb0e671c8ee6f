// Shared test helpers: a scratch folder that cleans up after itself, and byte views of text.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra::testing {

inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "kovra-test-") {
    std::array<std::byte, 8> random{};
    (void)fill_random(random);
    const std::string_view raw(reinterpret_cast<const char*>(random.data()), random.size());
    path_ = std::filesystem::temp_directory_path() / (std::string(prefix) + hex_lower(raw));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// On Windows the \\?\ form of an absolute path, in which "nul.log" or "AUX" is a plain file name
// rather than a device; elsewhere the path itself. Tests make and remove with it the files that
// reach Windows from other systems (WSL, network shares, USB media).
inline std::filesystem::path verbatim_path(const std::filesystem::path& absolute) {
  if (std::filesystem::path::preferred_separator != '\\') return absolute;
  std::filesystem::path prefixed("\\\\?\\");
  prefixed += absolute.lexically_normal().native();
  return prefixed;
}

// Whether text has the shape: '#' a digit, '*' a lower-case hex digit, '?' a sign, else itself.
inline bool fits_shape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool ok = shape[i] == '#'   ? digit
                    : shape[i] == '*' ? digit || (c >= 'a' && c <= 'f')
                    : shape[i] == '?' ? c == '+' || c == '-'
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

}  // namespace kovra::testing
