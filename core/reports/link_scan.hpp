// Addresses in plain text: web addresses (https://, http://, ftp://, mailto:, www.) and the
// addresses that run or reach something other than a web page (javascript:, vbscript:, data:,
// file:, ms-…:, \\server\share). Only text is looked at; nothing is followed or decoded.
//
//   Report report;
//   scan_text_for_links(report, "see https://example.org.", kLinkSourceText, kAllLinkPrefixes);
//   // report.links: {"https://example.org", "Tekst"}
#pragma once

#include <cstddef>
#include <string_view>

#include "core/reports/links.hpp"

namespace kovra {

// How many prefixes of the table a scan uses: all of them, or only the web prefixes (the
// nested scan of a special address's tail).
inline constexpr std::size_t kAllLinkPrefixes = 11;
inline constexpr std::size_t kWebLinkPrefixes = 5;

// Adds every address found in the text under `source`. The text is searched without regard to
// ASCII letter case, and each address is cut from the text in its own case. Outside HTML
// attribute values, sentence punctuation and unmatched closing brackets at the end of an address
// are not part of it. Inside an address with a special prefix the web addresses are listed too.
void scan_text_for_links(Report& report, std::string_view text, std::string_view source, std::size_t prefix_count);

// The length of the special prefix (javascript:, vbscript:, data:, file:, ms-, \\) the text
// starts with in any letter case, 0 when it starts with none.
std::size_t special_link_prefix_size(std::string_view text);

// Whether a text (after leading white space) reads as an address of its own: it starts with
// "//", "/\" or "\\", or with a scheme and ':' (letters, digits, '+', '-', '.', starting with
// an ASCII letter; a drive letter counts, so "C:\x.ico" is an address).
bool looks_like_address(std::string_view text);

}  // namespace kovra
