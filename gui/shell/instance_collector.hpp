// The hand-over between the processes Explorer starts for one verb, one per selected item: the
// first becomes the collector, every later one sends it its path and exits, and the collector
// goes on with all the paths once none has arrived for a while. This half is the message format,
// the collector's acceptance rule and the final order; instance_collector_windows.cpp does the
// mutex, the message-only window and the sending.
//
// A message carries the tag KVRP, the collector's per-session token (random, published by the
// collector in a named mapping only processes of the same session can open) and one path in
// UTF-16. The collector accepts only the right tag and token and an absolute path that exists:
// a process that merely finds the window cannot slip arbitrary text into the list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::gui {

// "KVRP" with K in the most significant of the four low bytes.
inline constexpr std::uint64_t kHandoverTag = 0x4B565250;
inline constexpr std::size_t kHandoverTokenSize = 16;
using HandoverToken = std::array<std::byte, kHandoverTokenSize>;

inline constexpr wchar_t kCollectorClass[] = L"KovraCollector";
inline constexpr std::uint32_t kCollectorTickMs = 50;
inline constexpr std::uint32_t kCollectorQuietMs = 400;
inline constexpr std::uint32_t kHandoverTimeoutMs = 2000;
inline constexpr std::uint32_t kHandoverRetryMs = 40;
inline constexpr std::uint32_t kHandoverGiveUpMs = 4000;

// "Local\Kovra.ctx.{verb}" and the name of the mapping that holds the token.
std::string collector_mutex_name(std::string_view verb);
std::string collector_token_name(std::string_view verb);

// The token followed by the path's UTF-16 code units (little-endian, no terminating NUL).
std::vector<std::byte> handover_payload(const HandoverToken& token, std::u16string_view path);
// The path of an accepted message as UTF-8 (an unpaired surrogate becomes U+FFFD, an odd last
// byte is ignored); none for a wrong tag or token, a relative path or one `exists` denies.
std::optional<std::string> accepted_handover_path(std::uint64_t tag, std::span<const std::byte> data,
                                                  const HandoverToken& token,
                                                  const std::function<bool(std::string_view)>& exists);
// The collected paths in path order (component by component, bytewise; a path that is a leading
// part of another first), arrival order kept among equals, and of every run of paths equal
// component by component ("C:\a\b" and "C:/a/b") only the first.
std::vector<std::string> ordered_collected_paths(std::vector<std::string> arrived);

}  // namespace kovra::gui
