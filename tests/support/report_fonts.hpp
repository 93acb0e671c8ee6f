// The report fonts for tests: the Windows fonts are absent on Linux and under Wine, so a scratch
// folder holds Debian's DejaVu Sans, DejaVu Sans Bold and DejaVu Sans Mono (fonts-dejavu-core)
// under the three Windows names, as scripts/report-fonts.sh lays them out for the Wine prefix.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/base/text.hpp"
#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"
#include "core/system/win.hpp"
#include "tests/support/environment_override.hpp"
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

// Where programs started by the test find the report fonts: natively the user's font folder of
// the base-directory rule points at a scratch folder with the stand-ins; a Windows build reads
// C:\\windows\\Fonts, which the Wine prefix fills (scripts/wine-prefix.sh) and real Windows has.
class ProgramFontFolder {
 public:
  ProgramFontFolder() {
    if (running_on_windows()) return;
    copy_report_font_stand_ins(scratch_.path() / "fonts");
    data_home_.emplace("XDG_DATA_HOME", scratch_.path());
  }

 private:
  ScratchDir scratch_{"kovra-data-"};
  std::optional<EnvironmentOverride> data_home_;
};

// The texts drawn so far (finished pages, then the current one), in drawing order, decoded
// through the report's character codes.
inline std::vector<std::string> drawn_texts(const PdfReport& report) {
  std::array<std::map<std::uint16_t, char32_t>, kReportFontCount> chars;
  for (std::size_t font = 0; font < kReportFontCount; ++font) {
    for (const auto& [c, code] : report.used[font]) chars[font][code] = c;
  }
  std::string content;
  for (const std::string& page : report.pages) content += page + "\n";
  content += encode_pdf_content(report.current);
  std::vector<std::string> texts;
  for (std::size_t at = content.find("/F"); at != std::string::npos; at = content.find("/F", at + 1)) {
    const std::size_t font = static_cast<std::size_t>(content[at + 2] - '1');
    const std::size_t open = content.find('<', at);
    const std::size_t close = content.find('>', open);
    std::u32string text;
    for (std::size_t i = open + 1; i + 4 <= close; i += 4) {
      text += chars[font][static_cast<std::uint16_t>(std::stoul(content.substr(i, 4), nullptr, 16))];
    }
    texts.push_back(utf32_to_utf8(text));
  }
  return texts;
}

}  // namespace kovra::testing
