/*
 * Names the report fonts and reads their files into memory. Three parallel arrays, indexed through
 * report_font_index, give each font its file, base and resource name, so they must stay in
 * ReportFont order. Loading fills the result by the same index, which keeps names and bytes
 * matched.
 */
#include "core/reports/report_fonts.hpp"

#include "core/base/text.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

constexpr std::array<std::string_view, kReportFontCount> kFileNames = {"segoeui.ttf", "segoeuib.ttf", "consola.ttf"};
constexpr std::array<std::string_view, kReportFontCount> kBaseNames = {"SegoeUI", "SegoeUI-Bold", "Consolas"};
constexpr std::array<std::string_view, kReportFontCount> kResourceNames = {"F1", "F2", "F3"};

}  // namespace

std::string_view report_font_file_name(ReportFont font) { return kFileNames[report_font_index(font)]; }
std::string_view report_font_base_name(ReportFont font) { return kBaseNames[report_font_index(font)]; }
std::string_view report_font_resource_name(ReportFont font) { return kResourceNames[report_font_index(font)]; }

Result<ReportFonts> load_report_fonts() {
  const auto folder = report_fonts_folder();
  if (!folder) return fail(folder.error());
  return load_report_fonts_from(*folder);
}

// All or nothing: the first read error is returned and the files already read are dropped, so a
// caller never gets a partly filled set.
Result<ReportFonts> load_report_fonts_from(const std::filesystem::path& folder) {
  ReportFonts fonts;
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    const std::filesystem::path path = folder / path_from_utf8(kFileNames[i]);
    auto bytes = read_small_file(path, kReportFontMaxBytes,
                                 CoreError::limit("plik czcionki " + path_to_utf8(path) + " ma ponad 64 MiB"));
    if (!bytes) return fail(bytes.error());
    fonts.files[i] = std::move(*bytes);
  }
  return fonts;
}

}  // namespace kovra
