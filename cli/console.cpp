#include "cli/console.hpp"

#include <array>
#include <optional>
#include <thread>

#include "core/text.hpp"

namespace kovra {

namespace {

// Longer lines cannot be a cancel request worth reading; they are read and dropped.
constexpr std::size_t kListenerLineBytes = 4096;

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code points of valid UTF-8 text; none for anything else.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    out.push_back(code);
    i += length;
  }
  return out;
}

}  // namespace

CancelFlag& cancel_requested() {
  static CancelFlag flag{0};
  return flag;
}

bool is_cancel_line(std::string_view line) {
  const auto decoded = decode_utf8(line);
  if (!decoded) return false;
  std::u32string_view text = *decoded;
  while (!text.empty() && is_unicode_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_unicode_white_space(text.back())) text.remove_suffix(1);
  constexpr std::u32string_view kWord = U"cancel";
  if (text.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    const char32_t c = text[i] >= U'A' && text[i] <= U'Z' ? text[i] - U'A' + U'a' : text[i];
    if (c != kWord[i]) return false;
  }
  return true;
}

void listen_for_cancel_lines(CancelFlag& flag) {
  // The listener never gives up on its own: only the end of input or a read error stop it.
  const CancelFlag never{0};
  std::array<char, kListenerLineBytes> buffer{};
  while (true) {
    const auto line = read_stdin_line(buffer, StdinEcho::Keep, never);
    if (!line || line->end) return;
    if (!line->too_long && is_cancel_line(std::string_view(buffer.data(), line->length))) flag.store(1);
  }
}

void start_cancel_listener(CancelFlag& flag) {
  std::thread(listen_for_cancel_lines, std::ref(flag)).detach();
}

}  // namespace kovra
