/*
 * Builds and checks the message that carries one path between processes, and orders the paths that
 * were collected. handover_payload and accepted_handover_path mirror each other, token first and
 * then each UTF-16 unit low byte first, so the layout can only be changed in both. The file system
 * is asked through a callback.
 */
#include "gui/shell/instance_collector.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/text.hpp"
#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

std::u16string utf16_units(std::span<const std::byte> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The low byte comes first: 0x41 0x01 becomes 0x0141.
    units[i] = static_cast<char16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                     (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

bool token_matches(std::span<const std::byte> data, const HandoverToken& token) {
  return data.size() >= token.size() && std::equal(token.begin(), token.end(), data.begin());
}

}  // namespace

std::string collector_mutex_name(std::string_view verb) { return std::string("Local\\Kovra.ctx.") + std::string(verb); }

std::string collector_token_name(std::string_view verb) { return std::string("Local\\Kovra.ctx.token.") + std::string(verb); }

std::vector<std::byte> handover_payload(const HandoverToken& token, std::u16string_view path) {
  std::vector<std::byte> payload(token.begin(), token.end());
  for (char16_t unit : path) {
    payload.push_back(static_cast<std::byte>(unit & 0xFF));
    payload.push_back(static_cast<std::byte>(unit >> 8));
  }
  return payload;
}

std::optional<std::string> accepted_handover_path(std::uint64_t tag, std::span<const std::byte> data,
                                                  const HandoverToken& token,
                                                  const std::function<bool(std::string_view)>& exists) {
  // The token match has to precede subspan: it also proves that data is at least as long as the
  // token.
  if (tag != kHandoverTag || !token_matches(data, token)) return std::nullopt;
  std::string path = utf16_to_utf8_lossy(utf16_units(data.subspan(token.size())));
  if (!is_absolute_path(path) || !exists(path)) return std::nullopt;
  return path;
}

std::vector<std::string> ordered_collected_paths(std::vector<std::string> arrived) {
  std::vector<std::pair<std::vector<std::string>, std::string>> keyed;
  keyed.reserve(arrived.size());
  for (std::string& path : arrived) keyed.emplace_back(path_components(path), std::move(path));
  // Comparing components instead of whole strings puts "C:\a\z" before "C:\a b", although a space
  // sorts below a backslash. Sorting also makes equal paths neighbours, which unique needs.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  std::vector<std::string> ordered;
  for (auto& [components, path] : keyed) ordered.push_back(std::move(path));
  return ordered;
}

}  // namespace kovra::gui
