// The check side of the chain-of-custody panel: what a finished verification or extraction of
// an own archive leaves for the result screen's "Zapisz raport łańcucha dowodowego…", when the
// screen offers it, and the report the button writes.
//
//   store_check_context(panel, context);   // the summary of an own archive
//   settle_on_result_screen(panel);         // the result screen: offer it, or let it go
//   if (panel.save_available) { auto report = check_report_of(*panel.context, facts); }
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/disk/extract_report.hpp"
#include "core/jobs/listing.hpp"
#include "core/reports/custody.hpp"
#include "core/reports/custody_steps.hpp"

namespace kovra::gui {

struct CustodyCheckContext {
  std::filesystem::path archive;
  std::string archive_sha256;  // empty when hashing it failed
  std::uint64_t archive_size = 0;
  ExtractReport record;  // the verification's or extraction's report
  std::string time;      // when the summary was made
  std::shared_ptr<const ArchiveContents> opened;
};

struct CustodyPanel {
  std::optional<CustodyCheckContext> context;
  bool save_available = false;  // the result screen now shown offers the report
  bool save_pending = false;    // the next result screen is to offer it
};

// Only an own archive has the manifest a check report lists; any other context is not kept.
void store_check_context(CustodyPanel& panel, CustodyCheckContext context);
// The result screen offers the report when a context waits for it; otherwise the old context
// goes, so a later pack result never offers the report of an earlier check.
void settle_on_result_screen(CustodyPanel& panel);
// Another archive opened, or the home screen: nothing is offered any more.
void drop_check_context(CustodyPanel& panel);

// The report files that must be confirmed before they are replaced: those that exist, except the
// chosen file itself, which the save dialog has already asked about.
std::vector<std::filesystem::path> report_files_to_confirm(
    const CustodyReportFiles& files, const std::filesystem::path& chosen,
    const std::function<bool(const std::filesystem::path&)>& exists);

// The check report of the context; the errors say why none can be made (no own archive, or
// the whole-archive hash that failed when it was opened).
Result<CustodyReport> check_report_of(const CustodyCheckContext& context, const CheckFacts& facts);

}  // namespace kovra::gui
