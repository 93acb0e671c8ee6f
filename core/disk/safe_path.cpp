#include "core/disk/safe_path.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {

namespace {

constexpr std::string_view kForbiddenChars = "\"*:<>?\\|";

// Windows opens a device for these whatever the folder or extension, so "nul.txt" would
// silently swallow the data.
constexpr std::string_view kDeviceNames[] = {"con", "prn", "aux", "nul"};
constexpr std::string_view kNumberedDevices[] = {"com", "lpt"};
// Windows reads COM and LPT followed by a superscript one, two or three as the same ports.
constexpr std::string_view kDeviceNumbers[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                               "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), text) != std::end(set);
}

bool has_forbidden_char(std::string_view piece) {
  return std::any_of(piece.begin(), piece.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || kForbiddenChars.find(c) != std::string_view::npos;
  });
}

}  // namespace

bool is_device_name(std::string_view piece) {
  const std::string stem = ascii_lower(trim_trailing_white_space(piece.substr(0, piece.find('.'))));
  const std::string_view view = stem;
  if (is_one_of(view, kDeviceNames)) return true;
  const std::size_t prefix = kNumberedDevices[0].size();
  return view.size() > prefix && is_one_of(view.substr(0, prefix), kNumberedDevices) &&
         is_one_of(view.substr(prefix), kDeviceNumbers);
}

// In valid UTF-8 every byte below 0x80 is the ASCII character itself, so the byte tests above
// see exactly the characters they name.
bool is_safe_name_piece(std::string_view piece) {
  if (piece.empty() || piece == "." || piece == "..") return false;
  if (piece.back() == ' ' || piece.back() == '.') return false;
  return !has_forbidden_char(piece) && !is_device_name(piece);
}

Result<std::filesystem::path> safe_join_relative(const std::filesystem::path& base, std::string_view name) {
  const auto refuse = [name] { return fail(CoreError::unsafe_path(std::string(name))); };
  if (name.empty() || name.size() > kMaxRelativeNameBytes || name.front() == '/') return refuse();
  if (!is_valid_utf8(name)) return refuse();
  // The pieces are checked first and joined in one step: joining piece by piece took the whole
  // path apart again for every piece, and an extraction joins every entry's path.
  std::string native_name(name);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view piece = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (!is_safe_name_piece(piece)) return refuse();
    if (slash == std::string_view::npos) break;
    native_name[slash] = static_cast<char>(std::filesystem::path::preferred_separator);
    start = slash + 1;
  }
  return base / path_from_utf8(native_name);
}

}  // namespace kovra
