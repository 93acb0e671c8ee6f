// The three fonts every PDF report is set in, read whole from the system's font folder and
// embedded whole: Segoe UI, Segoe UI Bold and Consolas on Windows. The program carries no font
// of its own; a machine without these files makes no PDF reports (HTML reports need none).
//
//   auto fonts = load_report_fonts();                 // the caller keeps it for the whole report
//   auto report = parse_report_fonts(*fonts);         // core/reports/page_builder.hpp
//   ... layout ...
//   auto pdf = render_pdf_document(std::move(*report), *fonts, title);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace kovra {

// Resource names F1, F2, F3 are the value + 1.
enum class ReportFont : std::uint8_t { Regular = 0, Bold = 1, Mono = 2 };

// A font's place in the arrays kept in the order of ReportFont.
constexpr std::size_t report_font_index(ReportFont font) { return static_cast<std::size_t>(font); }
inline constexpr std::size_t kReportFontCount = 3;

// A font file is refused above this size before it is read; the real ones are below 2 MiB.
inline constexpr std::uint64_t kReportFontMaxBytes = 64ull * 1024 * 1024;

// "segoeui.ttf", "segoeuib.ttf", "consola.ttf".
std::string_view report_font_file_name(ReportFont font);
// "SegoeUI", "SegoeUI-Bold", "Consolas": the fonts' names inside the PDF.
std::string_view report_font_base_name(ReportFont font);
// "F1", "F2", "F3".
std::string_view report_font_resource_name(ReportFont font);

// The whole font files, in the order of ReportFont. Moving it keeps the bytes where they are, so
// faces parsed from it stay valid.
struct ReportFonts {
  std::array<std::vector<std::byte>, kReportFontCount> files;

  const std::vector<std::byte>& file(ReportFont font) const { return files[static_cast<std::size_t>(font)]; }
};

// The Windows font folder: "Fonts" in the parent of the system folder. Natively, where Linux
// keeps a user's own fonts: $XDG_DATA_HOME/fonts, else $HOME/.local/share/fonts. Failure:
// system_directory's error, or InvalidInput "Brak katalogu Fonts.".
Result<std::filesystem::path> report_fonts_folder();

// The three files from report_fonts_folder(), in order; the first that cannot be read ends it
// with Io (the later ones are not tried).
Result<ReportFonts> load_report_fonts();
Result<ReportFonts> load_report_fonts_from(const std::filesystem::path& folder);

}  // namespace kovra
