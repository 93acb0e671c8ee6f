// Lists of sums come from anywhere (downloads, other tools, other people): any text must parse
// without a fault, and every entry must come from one line of it. The first byte picks the
// algorithm the list's name would have announced.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/services/checksum_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::optional<kovra::HashAlgorithm> announced;
  if (data[0] < 4) announced = static_cast<kovra::HashAlgorithm>(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const kovra::ChecksumList list = kovra::parse_checksum_list(text, announced);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (list.entries.size() + list.malformed.size() > lines) __builtin_trap();
  for (const std::uint64_t line : list.malformed) {
    if (line == 0 || line > lines) __builtin_trap();
  }
  for (const auto& entry : list.entries) {
    if (entry.line == 0 || entry.line > lines) __builtin_trap();
    if (entry.name.size() > text.size() || entry.digest.size() > text.size()) __builtin_trap();
    if (std::any_of(entry.digest.begin(), entry.digest.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) __builtin_trap();
  }
  (void)kovra::algorithm_from_list_name(text);
  return 0;
}
