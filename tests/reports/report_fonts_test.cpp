// Finding and reading the three report fonts: the folder rule of each platform, the order in
// which the files are read, and the errors of a missing or broken file.
#include "core/reports/report_fonts.hpp"

#include <gtest/gtest.h>

#include "core/reports/page_builder.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/environment_override.hpp"
#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

TEST(ReportFontsTest, NamesFollowTheFontOrder) {
  const std::array<std::array<std::string_view, 3>, kReportFontCount> names = {{
      {"segoeui.ttf", "SegoeUI", "F1"},
      {"segoeuib.ttf", "SegoeUI-Bold", "F2"},
      {"consola.ttf", "Consolas", "F3"},
  }};
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    // The cast pairs row i of the table with enumerator value i, so reordering ReportFont or the
    // table alone fails here.
    const auto font = static_cast<ReportFont>(i);
    EXPECT_EQ(report_font_file_name(font), names[i][0]);
    EXPECT_EQ(report_font_base_name(font), names[i][1]);
    EXPECT_EQ(report_font_resource_name(font), names[i][2]);
  }
}

TEST(ReportFontsTest, LoadsTheThreeFilesWhole) {
  testing::ReportFontFolder folder;
  const ReportFonts fonts = folder.load();
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    const auto& [windows_name, dejavu_name] = testing::kReportFontStandIns[i];
    // Equal sizes show that each file was read to its end and landed in the slot of its own font.
    EXPECT_EQ(fonts.files[i].size(), std::filesystem::file_size(testing::kDejaVuFolder / dejavu_name)) << windows_name;
  }
  EXPECT_TRUE(parse_report_fonts(fonts));
}

TEST(ReportFontsTest, AMissingFileIsAnIoError) {
  testing::ReportFontFolder folder;
  // The second file in font order goes and the other two stay, so a partial set has to fail as a
  // whole.
  std::filesystem::remove(folder.folder() / "segoeuib.ttf");
  const auto fonts = load_report_fonts_from(folder.folder());
  ASSERT_FALSE(fonts);
  EXPECT_EQ(fonts.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(is_not_found_error(fonts.error().io_code()));
}

TEST(ReportFontsTest, ABrokenFontNamesTheParsersFailure) {
  testing::ReportFontFolder folder;
  ReportFonts fonts = folder.load();
  // The first 200 bytes keep the start of the file, so the font is recognised and then fails for
  // its missing data.
  fonts.files[1].resize(200);
  const auto cut = parse_report_fonts(fonts);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), CoreError::invalid_input("PDF font: MalformedFont"));
  // 64 bytes of 'x' start with no known font magic. Slot 1 must hold a good font again, here a
  // copy of slot 0, or its failure would be reported before slot 2 is reached.
  fonts.files[2].assign(64, std::byte{'x'});
  fonts.files[1] = fonts.files[0];
  EXPECT_EQ(parse_report_fonts(fonts).error(), CoreError::invalid_input("PDF font: UnknownMagic"));
}

TEST(ReportFontsTest, SystemFolderRule) {
  if (running_on_windows()) {
    const auto system = system_directory();
    ASSERT_TRUE(system);
    EXPECT_EQ(report_fonts_folder(), system->parent_path() / "Fonts");
    return;
  }
  // Natively the user's font folder of the XDG base-directory rule.
  {
    // The inner scope ends this override before the next one of the same variable begins.
    testing::EnvironmentOverride data("XDG_DATA_HOME", "/srv/dane");
    EXPECT_EQ(report_fonts_folder(), std::filesystem::path("/srv/dane/fonts"));
  }
  // A relative XDG_DATA_HOME is ignored, so the rule falls back to .local/share under HOME.
  // Without HOME there is no expected path to compare.
  testing::EnvironmentOverride relative("XDG_DATA_HOME", "wzgledna");
  const char* home = std::getenv("HOME");
  if (home != nullptr) {
    EXPECT_EQ(report_fonts_folder(), std::filesystem::path(home) / ".local/share/fonts");
  }
}

}  // namespace
}  // namespace kovra
