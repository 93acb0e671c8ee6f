/*
 * Decides when a checked archive's report may be offered and builds that report. A stored context
 * first waits as pending, becomes available on the next result screen, and is dropped by the one
 * after; saving uses it in between.
 */
#include "gui/screens/open/custody_check.hpp"

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"

namespace kovra::gui {

namespace {

// The pointer is borrowed from the context and lasts only while the context's listing does. Null
// covers both no listing and one of another kind.
const OpenedArchive* own_archive(const CustodyCheckContext& context) {
  const auto* own = context.opened ? std::get_if<OwnListing>(context.opened.get()) : nullptr;
  return own != nullptr ? own->archive.get() : nullptr;
}

bool same_path_ignoring_ascii_case(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ascii_lower(path_to_utf8(a)) == ascii_lower(path_to_utf8(b));
}

}  // namespace

void store_check_context(CustodyPanel& panel, CustodyCheckContext context) {
  // An unsuitable context also clears the previous one, so an older check is not offered in its
  // place.
  if (own_archive(context) == nullptr) return drop_check_context(panel);
  panel.context = std::move(context);
  panel.save_pending = true;
}

void settle_on_result_screen(CustodyPanel& panel) {
  panel.save_available = panel.save_pending;
  panel.save_pending = false;
  if (!panel.save_available) panel.context.reset();
}

void drop_check_context(CustodyPanel& panel) { panel = CustodyPanel{}; }

std::vector<std::filesystem::path> report_files_to_confirm(
    const CustodyReportFiles& files, const std::filesystem::path& chosen,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::vector<std::filesystem::path> existing;
  for (const std::filesystem::path* file : {&files.html, &files.pdf}) {
    // The chosen file is matched without regard to ASCII case, so Raport.HTML equals raport.html;
    // other letters must match exactly.
    if (!same_path_ignoring_ascii_case(*file, chosen) && exists(*file)) existing.push_back(*file);
  }
  return existing;
}

// Tests the archive again, so it can be called on any context.
Result<CustodyReport> check_report_of(const CustodyCheckContext& context, const CheckFacts& facts) {
  const OpenedArchive* archive = own_archive(context);
  if (archive == nullptr) return fail(CoreError::invalid_input("no own archive was checked"));
  if (context.archive_sha256.empty()) {
    return fail(CoreError::invalid_input(std::string(tr("Nie udało się obliczyć sumy SHA-256 archiwum."))));
  }
  return check_custody_report(*archive, &context.record, facts, {context.archive_sha256, context.archive_size});
}

}  // namespace kovra::gui
