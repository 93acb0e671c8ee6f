/*
 * Finds addresses by searching a lowercased copy of the text for known prefixes and cutting each
 * hit from the original. PrefixFinder yields the next hit, special prefixes must also pass a check
 * of their surroundings, and then the end is located and trailing punctuation trimmed. The tail of
 * a special address is scanned once more for web addresses only, so the recursion is one level
 * deep. The two functions at the end classify a single text and share the tables and character
 * tests, but add nothing to a report.
 */
#include "core/reports/link_scan.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {
namespace {

// Prefixes before kFirstSpecialPrefix are web prefixes; on equal starts the earlier one wins.
constexpr std::array<std::string_view, kAllLinkPrefixes> kPrefixes{
    "https://", "http://", "ftp://", "mailto:", "www.", "javascript:", "vbscript:", "data:", "file:", "ms-", "\\\\"};
constexpr std::size_t kFirstSpecialPrefix = kWebLinkPrefixes;
// Positions in kPrefixes. Reordering or inserting a prefix means changing these, and the web
// prefixes must stay in front of the special ones.
constexpr std::size_t kJavascript = 5, kVbscript = 6, kData = 7, kFile = 8, kMs = 9, kUnc = 10;

constexpr std::size_t kDataHeaderWindow = 200;
constexpr std::size_t kMaxMsSchemeCharacters = 40;
constexpr std::size_t kMaxServerNameCharacters = 255;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool ends_any_address(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0 || c == '"' ||
         c == '\'' || c == '<' || c == '>';
}

// Special prefixes must not continue a word, a name or a path.
bool glued_to_previous(std::string_view text, std::size_t start) {
  // Keeps "items-list:x" from being read as an "ms-" address, because the letter "e" stands right
  // before the prefix.
  return start > 0 && (is_ascii_alnum(text[start - 1]) || is_one_of(text[start - 1], "-.\\"));
}

bool starts_unblank(std::string_view text, std::size_t at) { return at < text.size() && !is_blank(text[at]); }

bool data_header_holds(std::string_view text, std::size_t after) {
  // The comma must lie within the first 200 characters after "data:", which bounds the search on
  // long text.
  const std::size_t comma = text.substr(after, kDataHeaderWindow).find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view header = text.substr(after, comma);
  for (const char c : header) {
    if (!is_ascii_alnum(c) && !is_one_of(c, "+-./;=")) return false;
  }
  // Ordinary prose such as "data:abc,def" fails here, as "abc" has no slash and no leading
  // semicolon. "data:text/html;base64,PHA" passes through its slash, and "data:,x" through its
  // empty header.
  return header.empty() || header.front() == ';' || header.find('/') != std::string_view::npos;
}

// The count of leading characters of `text` from `at` that satisfy `accept`.
template <class Accept>
std::size_t run_length(std::string_view text, std::size_t at, Accept accept) {
  std::size_t n = 0;
  while (at + n < text.size() && accept(text[at + n])) ++n;
  return n;
}

bool ms_scheme_holds(std::string_view text, std::size_t after) {
  // For "ms-settings:display" the run is "settings", 8 characters, and the colon must follow it
  // directly. Without the colon, a hyphenated word that starts with "ms-" would count as an
  // address.
  const std::size_t name = run_length(text, after, [](char c) { return is_ascii_alnum(c) || c == '-'; });
  if (name < 1 || name > kMaxMsSchemeCharacters) return false;
  const std::size_t colon = after + name;
  return colon < text.size() && text[colon] == ':' && starts_unblank(text, colon + 1);
}

bool unc_path_holds(std::string_view text, std::size_t start, std::size_t after) {
  // A drive path written with doubled backslashes, such as C:\\dir\file, is not a server path.
  if (start > 0 && text[start - 1] == ':') return false;
  const std::size_t name = run_length(text, after, [](char c) { return is_ascii_alnum(c) || is_one_of(c, "$-._"); });
  if (name < 1 || name > kMaxServerNameCharacters) return false;
  const std::size_t slash = after + name;
  // Asks for one backslash after the server name and a share name that begins at once: \\srv\docs
  // passes, \\srv alone and \\srv\\docs do not.
  return slash + 1 < text.size() && text[slash] == '\\' && text[slash + 1] != '\\' && !is_blank(text[slash + 1]);
}

bool special_prefix_holds(std::string_view text, std::size_t prefix, std::size_t start) {
  // Comes before the checks by prefix, so it holds for all the special prefixes. Web prefixes
  // never reach this function and may follow a letter directly.
  if (glued_to_previous(text, start)) return false;
  const std::size_t after = start + kPrefixes[prefix].size();
  switch (prefix) {
    case kJavascript:
    case kVbscript: return starts_unblank(text, after);
    case kData: return data_header_holds(text, after);
    case kFile: return after < text.size() && (text[after] == '/' || text[after] == '\\');
    case kMs: return ms_scheme_holds(text, after);
    case kUnc: return unc_path_holds(text, start, after);
    default: return true;
  }
}

// Where the address that starts at `start` ends; a web address also ends at any other Unicode
// white space.
std::size_t address_end(std::string_view text, std::size_t start, bool web) {
  std::size_t at = start;
  while (at < text.size()) {
    const auto decoded = decode_utf8_at(text, at);
    // An invalid byte counts as part of the address and moves the scan on by one byte, so broken
    // UTF-8 can neither stop the loop nor cut the address short.
    const char32_t c = decoded ? decoded->code_point : kReplacementCharacter;
    if (ends_any_address(c) || (web && is_white_space(c))) break;
    at += decoded ? decoded->length : 1;
  }
  return at;
}

bool keeps_trailing_punctuation(std::size_t prefix, std::string_view source) {
  // In script or data a final character may belong to the content, like the semicolon in
  // "javascript:go();".
  return prefix == kJavascript || prefix == kVbscript || prefix == kData || source == kLinkSourceHtml;
}

// Drops sentence punctuation and closing brackets that close nothing opened inside the address.
std::string_view trim_trailing_punctuation(std::string_view address, std::size_t prefix_size) {
  std::vector<bool> unmatched(address.size(), false);
  std::size_t open_round = 0, open_square = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (c == '(') ++open_round;
    if (c == '[') ++open_square;
    if (c == ')') open_round > 0 ? void(--open_round) : void(unmatched[i] = true);
    if (c == ']') open_square > 0 ? void(--open_square) : void(unmatched[i] = true);
  }
  std::size_t end = address.size();
  while (end > prefix_size && (is_one_of(address[end - 1], "!,.:;?") || unmatched[end - 1])) --end;
  return address.substr(0, end);
}

// Remembers the next occurrence of each prefix, so a prefix is searched again only after the scan
// has passed its last hit. Calls must therefore use positions that never go back: a prefix once
// marked as absent stays absent. The lowered text is held as a view and must outlive the finder.
class PrefixFinder {
 public:
  PrefixFinder(std::string_view lowered, std::size_t prefix_count) : lowered_(lowered), count_(prefix_count) {
    for (std::size_t i = 0; i < count_; ++i) next_[i] = lowered_.find(kPrefixes[i]);
  }

  struct Found {
    std::size_t prefix;
    std::size_t start;
  };

  // The prefix whose next occurrence at or after `from` starts first.
  std::optional<Found> next(std::size_t from) {
    std::optional<Found> best;
    for (std::size_t i = 0; i < count_; ++i) {
      if (next_[i] != std::string_view::npos && next_[i] < from) next_[i] = lowered_.find(kPrefixes[i], from);
      if (next_[i] == std::string_view::npos) continue;
      // The strict comparison leaves a tie with the prefix listed first.
      if (!best || next_[i] < best->start) best = Found{i, next_[i]};
    }
    return best;
  }

 private:
  std::string_view lowered_;
  std::size_t count_;
  std::array<std::size_t, kAllLinkPrefixes> next_{};
};

}  // namespace

void scan_text_for_links(Report& report, std::string_view text, std::string_view source, std::size_t prefix_count) {
  // Positions found in this copy are used to cut the original, so lowering must not change the
  // length.
  const std::string lowered = ascii_lower(text);
  PrefixFinder finder(lowered, std::min(prefix_count, kAllLinkPrefixes));
  for (std::size_t position = 0;;) {
    const auto found = finder.next(position);
    if (!found) return;
    const bool web = found->prefix < kFirstSpecialPrefix;
    if (!web && !special_prefix_holds(lowered, found->prefix, found->start)) {
      // A rejected prefix uses up one character only, since a real address may begin inside it.
      position = found->start + 1;
      continue;
    }
    std::string_view address = text.substr(found->start, address_end(text, found->start, web) - found->start);
    if (!web) address = cut_at_character(address, kLinkTargetMaxBytes);
    // Taken before trimming, so the dropped punctuation is not scanned again.
    const std::size_t end = found->start + address.size();
    const std::size_t prefix_size = kPrefixes[found->prefix].size();
    if (!keeps_trailing_punctuation(found->prefix, source)) address = trim_trailing_punctuation(address, prefix_size);
    report_add_link(report, address, source);
    if (!web) scan_text_for_links(report, address.substr(prefix_size), source, kWebLinkPrefixes);
    position = std::max(end, found->start + 1);
  }
}

std::size_t special_link_prefix_size(std::string_view text) {
  // "javascript:" is the longest special prefix, so 11 characters are enough and a long text is
  // not copied whole.
  const std::string lowered = ascii_lower(text.substr(0, kPrefixes[kJavascript].size()));
  for (std::size_t i = kFirstSpecialPrefix; i < kPrefixes.size(); ++i) {
    // Only the start is compared, without the checks of special_prefix_holds: "ms-" gives 3
    // whatever follows.
    if (lowered.starts_with(kPrefixes[i])) return kPrefixes[i].size();
  }
  return 0;
}

bool looks_like_address(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with("//") || text.starts_with("/\\") || text.starts_with("\\\\")) return true;
  const std::size_t colon = text.find(':');
  // Finding a colon proves that the text is not empty, which makes reading text[0] valid. ":x" and
  // "1:2" both stop here.
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(text[0])) return false;
  for (const char c : text.substr(0, colon)) {
    // A space or slash before the colon means prose or a path, as in "see also: x".
    if (!is_ascii_alnum(c) && !is_one_of(c, "+-.")) return false;
  }
  return true;
}

}  // namespace kovra
