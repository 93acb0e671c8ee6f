// The parcel report: its rows in order read back through the drawn texts, and the file created
// as a new one only.
#include "core/reports/parcel_report.hpp"

#include <gtest/gtest.h>

#include "tests/support/cli_run.hpp"
#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

// Exercises one fixed parcel from two sides: first as drawn text before any file exists, then as a
// PDF written to a scratch folder. parcel() supplies the same data to both tests, and each loads
// its fonts from a temporary font folder before it lays out or writes anything.
ParcelReportData parcel() {
  ParcelReportData data;
  data.parcel_name = "Przesyłka dla sądu";
  data.archive_files = "akta.kvip";
  data.created = "2025-01-31 14:05:09 UTC+01:00";
  data.computer = "STACJA-7";
  data.user = "anna";
  data.local_addresses = "192.168.1.20";
  data.encryption = "Brak";
  data.sha256 = std::string(64, 'f');
  data.file_count = 3;
  data.total_bytes = 1536;
  return data;
}

TEST(ParcelReportTest, RowsInOrder) {
  testing::ReportFontFolder folder;
  const ReportFonts fonts = folder.load();
  PdfReport pdf = testing::new_report(fonts);
  ASSERT_TRUE(layout_parcel_pdf(pdf, parcel()));
  // "3 / 1,5 KB" joins file_count and total_bytes: 1536 / 1024 = 1.5, written with a decimal
  // comma. "Nie" follows from parcel() leaving the password unset.
  const std::vector<std::string> expected = {
      "Raport przesyłki", "Przesyłka dla sądu", "01  Dane przesyłki", "Data utworzenia",
      "2025-01-31 14:05:09 UTC+01:00", "Pliki / rozmiar", "3 / 1,5 KB", "Pliki przesyłki", "akta.kvip",
      "02  Ustawienia ochrony", "Hasło", "Nie", "Szyfrowanie", "Brak", "03  Identyfikacja środowiska",
      "Nazwa komputera", "STACJA-7", "Użytkownik systemu", "anna", "Lokalny adres IP", "192.168.1.20",
      "04  Suma przesyłki - SHA-256", std::string(64, 'f'),
  };
  EXPECT_EQ(testing::drawn_texts(pdf), expected);
}

TEST(ParcelReportTest, CreatesANewFileOnly) {
  testing::ReportFontFolder folder;
  const ReportFonts fonts = folder.load();
  testing::ScratchDir scratch;
  const auto path = scratch.path() / std::string(kParcelReportFileName);
  ASSERT_TRUE(write_parcel_report_pdf(path, parcel(), fonts));
  EXPECT_TRUE(testing::read_whole_file(path).starts_with("%PDF-1.7"));
  // The short marker replaces the first PDF, so the last check can tell an untouched file from one
  // rewritten with the same report.
  testing::write_whole_file(path, "stary");
  const auto again = write_parcel_report_pdf(path, parcel(), fonts);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::Io);
  EXPECT_EQ(testing::read_whole_file(path), "stary");
}

}  // namespace
}  // namespace kovra
