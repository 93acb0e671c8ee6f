// Addresses in HTML, read as text: the values of the attributes that name something to load,
// open or send to (href, src, action, …), and then the text of the whole page. No markup is
// built, no base address applied and no script run; character references are decoded first,
// because a browser decodes them before it uses an address.
//
//   scan_html_for_links(report, "<a href=\"https://a.example/?x=1&amp;y=2\">");
//   // report.links: {"https://a.example/?x=1&y=2", "HTML"}
#pragma once

#include <string>
#include <string_view>

#include "core/reports/links.hpp"

namespace kovra {

// An attribute value, or a part of one, is cut to this many bytes before it is looked at.
inline constexpr std::size_t kHtmlValueMaxBytes = 65'536;

void scan_html_for_links(Report& report, std::string_view text);

// Numeric references (&#10; &#x3A; with or without ';') and the named references that can
// spell an address (amp, lt, gt, quot, apos, colon, sol, bsol, period, comma, lpar, rpar, tab,
// newline, nbsp as a plain space, num, percnt, quest, equals, plus, excl), names without regard
// to ASCII letter case. Anything else keeps its '&'.
std::string decode_html_entities(std::string_view text);

}  // namespace kovra
