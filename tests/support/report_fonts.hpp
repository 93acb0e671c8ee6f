// The report fonts for tests: the Windows fonts are absent on Linux and under Wine, so a scratch
// folder holds Debian's DejaVu Sans, DejaVu Sans Bold and DejaVu Sans Mono (fonts-dejavu-core)
// under the three Windows names, as scripts/report-fonts.sh lays them out for the Wine prefix.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::testing {

inline const std::filesystem::path kDejaVuFolder = KOVRA_DEJAVU_DIR;

// Windows name -> DejaVu file, in the order of ReportFont.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, kReportFontCount> kReportFontStandIns = {{
    {"segoeui.ttf", "DejaVuSans.ttf"},
    {"segoeuib.ttf", "DejaVuSans-Bold.ttf"},
    {"consola.ttf", "DejaVuSansMono.ttf"},
}};

inline void copy_report_font_stand_ins(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& [windows_name, dejavu_name] : kReportFontStandIns) {
    std::filesystem::copy_file(kDejaVuFolder / dejavu_name, folder / windows_name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A scratch font folder with the three stand-ins, and the fonts loaded from it.
class ReportFontFolder {
 public:
  ReportFontFolder() { copy_report_font_stand_ins(folder()); }

  std::filesystem::path folder() const { return scratch_.path() / "Fonts"; }
  ReportFonts load() const {
    auto fonts = load_report_fonts_from(folder());
    EXPECT_TRUE(fonts) << (fonts ? "" : fonts.error().message());
    return fonts ? std::move(*fonts) : ReportFonts{};
  }

 private:
  ScratchDir scratch_{"kovra-fonts-"};
};

// A new page builder over the fonts, which must outlive it.
inline PdfReport new_report(const ReportFonts& fonts) {
  auto report = parse_report_fonts(fonts);
  EXPECT_TRUE(report);
  return report ? std::move(*report) : PdfReport{};
}

}  // namespace kovra::testing
