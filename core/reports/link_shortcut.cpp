/*
 * Splits the shortcut's text at line feeds and lists the values of its url and iconfile keys, then
 * passes the whole text to the general scan. The keyed lines must go first: report_add_link keeps
 * the first source of a target, so the later scan cannot replace the shortcut label.
 */
#include "core/reports/link_shortcut.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/reports/link_scan.hpp"

namespace kovra {
namespace {

// A key=value line; section headers and lines without '=' name nothing.
void scan_shortcut_line(Report& report, std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string key = ascii_lower(trim_white_space(line.substr(0, equals)));
  const std::string_view value = trim_white_space(line.substr(equals + 1));
  if (!looks_like_address(value)) return;
  if (key == "url") report_add_link(report, value, kLinkSourceShortcutUrl);
  if (key == "iconfile") report_add_link(report, value, kLinkSourceShortcutIcon);
}

}  // namespace

void scan_url_shortcut(Report& report, std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    scan_shortcut_line(report, line);
    start = end + 1;
  }
  scan_text_for_links(report, text, kLinkSourceText, kAllLinkPrefixes);
}

}  // namespace kovra
