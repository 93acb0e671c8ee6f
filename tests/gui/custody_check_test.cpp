#include "gui/screens/open/custody_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/jobs/pack.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

struct CheckedArchive : ::testing::Test {
  CheckedArchive() {
    std::filesystem::create_directories(source);
    std::ofstream(source / "protokol.txt") << "protokół oględzin\n";
    std::ofstream(source / "foto.bin") << std::string(5000, 'f');
    EXPECT_TRUE(run_pack_job({source}, archive, PackOptions{}, {}, {}).has_value());
  }
  // The context the summary of a verification leaves, as the window makes it.
  CustodyCheckContext checked(std::string sha256 = std::string(64, 'a')) {
    auto contents = list_archive_entries(archive, {});
    EXPECT_TRUE(contents.has_value());
    auto opened = std::make_shared<const ArchiveContents>(std::move(*contents));
    auto record = extract_any_archive(*opened, std::nullopt, {}, {}, {});
    EXPECT_TRUE(record.has_value());
    return {archive, std::move(sha256), 1234, std::move(*record), "2026-12-15 06:30:00 UTC+01:00", opened};
  }
  testing::ScratchDir scratch;
  std::filesystem::path source = scratch.path() / "sprawa";
  std::filesystem::path archive = scratch.path() / "sprawa.kvip";
};

// The result screen right after the summary offers the report; the next one, or the home screen,
// lets the context go; a ZIP leaves none.
TEST_F(CheckedArchive, TheResultScreenAfterTheCheckOffersTheReportOnce) {
  CustodyPanel panel;
  store_check_context(panel, checked());
  EXPECT_TRUE(panel.save_pending);
  settle_on_result_screen(panel);
  EXPECT_TRUE(panel.save_available);
  EXPECT_FALSE(panel.save_pending);
  ASSERT_TRUE(panel.context.has_value());

  settle_on_result_screen(panel);  // a pack result after it
  EXPECT_FALSE(panel.save_available);
  EXPECT_FALSE(panel.context.has_value());

  store_check_context(panel, checked());
  drop_check_context(panel);
  settle_on_result_screen(panel);
  EXPECT_FALSE(panel.save_available);

  PackOptions zip;
  zip.format = ArchiveFormat::Zip;
  const auto other = scratch.path() / "inne.zip";
  ASSERT_TRUE(run_pack_job({source}, other, zip, {}, {}).has_value());
  auto listed = list_archive_entries(other, {});
  ASSERT_TRUE(listed.has_value());
  auto opened = std::make_shared<const ArchiveContents>(std::move(*listed));
  store_check_context(panel, {other, std::string(64, 'b'), 1, ExtractReport{}, "", opened});
  settle_on_result_screen(panel);
  EXPECT_FALSE(panel.save_available);
}

// The report lists every file as checked, with the hash and size taken when the archive was
// opened; a hash that failed then is the error the window shows.
TEST_F(CheckedArchive, TheReportCarriesTheOpeningsHashAndTheCheckedFiles) {
  const CheckFacts facts{"2026-12-15 06:31:00 UTC+01:00", "II K 12/26", std::nullopt};
  const auto report = check_report_of(checked(), facts);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->kind, CustodyReportKind::check);
  EXPECT_EQ(report->archive_sha256, std::string(64, 'a'));
  EXPECT_EQ(report->archive_size, 1234u);
  EXPECT_EQ(report->case_reference, "II K 12/26");
  EXPECT_EQ(report->archive_name, "sprawa.kvip");
  ASSERT_EQ(report->files.size(), 2u);

  const auto unhashed = check_report_of(checked(""), facts);
  ASSERT_FALSE(unhashed.has_value());
  EXPECT_EQ(unhashed.error().message(), "Nie udało się obliczyć sumy SHA-256 archiwum.");
}

// The chosen file was confirmed by the save dialog; the other one of the pair is asked about only
// when it exists. Letter case does not make the chosen file another one.
TEST(CustodyCheck, OnlyTheOtherExistingFileIsConfirmed) {
  const CustodyReportFiles files{"/d/dowody.html", "/d/dowody.pdf"};
  struct Case {
    const char* chosen;
    std::set<std::string> existing;
    std::vector<std::filesystem::path> asked;
  };
  const Case cases[] = {
      {"/d/dowody.html", {"/d/dowody.html"}, {}},
      {"/d/dowody.html", {"/d/dowody.html", "/d/dowody.pdf"}, {"/d/dowody.pdf"}},
      {"/d/dowody.PDF", {"/d/dowody.html", "/d/dowody.pdf"}, {"/d/dowody.html"}},
      {"/d/dowody", {"/d/dowody.html", "/d/dowody.pdf"}, {"/d/dowody.html", "/d/dowody.pdf"}},
      {"/d/dowody.html", {}, {}},
  };
  for (const Case& c : cases) {
    const auto exists = [&](const std::filesystem::path& p) { return c.existing.contains(p.string()); };
    EXPECT_EQ(report_files_to_confirm(files, c.chosen, exists), c.asked) << c.chosen;
  }
}

}  // namespace
}  // namespace kovra::gui
