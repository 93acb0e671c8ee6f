// The sender's PDF record of a parcel, "RAPORT_PRZESYLKI.pdf": what was sent, how it was
// protected, from which workstation and by which user, and the parcel's SHA-256. The parcel
// routine fills the data and removes its whole folder when this or a later step fails, so the
// file is written straight into the new folder rather than atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"

namespace kovra {

inline constexpr std::string_view kParcelReportFileName = "RAPORT_PRZESYLKI.pdf";

struct ParcelReportData {
  std::string parcel_name;
  std::string archive_files;  // one name, "{0} … {1} ({2} części)", or empty
  std::string created;        // local time and offset
  std::string computer;
  std::string user;             // or the translated "Niedostępny"
  std::string local_addresses;  // or the translated "Niedostępny"
  std::string encryption;       // "AES-256-GCM / Argon2id" or the translated "Brak"
  std::string sha256;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  bool password = false;
};

// Labels translated, section headings, "Ciąg dalszy" and the document title always Polish.
Status layout_parcel_pdf(PdfReport& pdf, const ParcelReportData& data);

// Lays out and creates the file as a new one (an existing file is an Io error), flushed to the
// disk. The caller loads the fonts before its own work starts (load_report_fonts), so that a
// machine without them fails at once. Layout and writer errors create no file.
Status write_parcel_report_pdf(const std::filesystem::path& path, const ParcelReportData& data,
                               const ReportFonts& fonts);

}  // namespace kovra
