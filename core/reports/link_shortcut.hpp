// Addresses in an Internet shortcut (.url): the URL= line is what the shortcut opens and the
// IconFile= line what it loads to draw itself, either of which may reach outside the computer.
// Then the whole text is scanned as plain text, so an address hidden in any other line is
// listed as well.
//
//   scan_url_shortcut(report, "[InternetShortcut]\r\nURL=https://example.org/\r\n");
//   // report.links: {"https://example.org/", "Skrót internetowy (URL=)"}
#pragma once

#include <string_view>

#include "core/reports/links.hpp"

namespace kovra {

void scan_url_shortcut(Report& report, std::string_view text);

}  // namespace kovra
