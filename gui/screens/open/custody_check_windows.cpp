// The result screen's "Zapisz raport łańcucha dowodowego…" after an own archive was checked:
// the context the summary leaves, the offer on the next result screen, and the save itself
// (custody_check.hpp decides).
#include "gui/shell/app_windows.hpp"

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/reports/custody_pdf.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kReportTitle = "Raport łańcucha dowodowego";

// The user's own identity as the report names it; none without one or when it cannot be read.
std::optional<std::string> own_identity_line(const App& app) {
  if (app.settings.identity_path.empty()) return std::nullopt;
  const auto key = load_public_key_file(path_from_utf8(app.settings.identity_path));
  if (!key) return std::nullopt;
  return describe_signer(*key);
}

// Asks about one file at a time, and the first refusal cancels the whole save. It runs before
// anything is written, so a refusal leaves both report files as they were.
bool replacing_confirmed(const App& app, const CustodyReportFiles& files, const std::filesystem::path& chosen) {
  const auto exists = [](const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // existing.
    return std::filesystem::exists(path, error);
  };
  for (const std::filesystem::path& file : report_files_to_confirm(files, chosen, exists)) {
    if (!ask_yes_no(app.window, tr(kReportTitle), tr_format("Plik {0} już istnieje. Zastąpić go?", {path_to_utf8(file)}))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Without an open archive path nothing is stored and the panel is left unchanged. The offer itself
// appears only when offer_custody_check runs for the next result screen.
void store_custody_check(App& app, const ExtractReport& report) {
  if (!app.open.path) return;
  store_check_context(app.open.custody, {*app.open.path, app.open.archive_sha256, app.open.archive_size, report, now_local_text(),
                                    app.open.archive});
}

// Must run once for each result screen: a second call without a newly stored check withdraws the
// offer. The result is copied to app.state, from which the screen takes it.
void offer_custody_check(App& app) {
  settle_on_result_screen(app.open.custody);
  app.state.custody_report_saveable = app.open.custody.save_available;
}

void drop_custody_check(App& app) {
  drop_check_context(app.open.custody);
  app.state.custody_report_saveable = false;
}

// Everything that can refuse comes before the write: no offer, no archive hash, a cancelled
// dialog, a file not to be replaced, or a report that cannot be made.
void save_custody_check_report(App& app) {
  if (!app.open.custody.save_available || !app.open.custody.context) return;
  const CustodyCheckContext& context = *app.open.custody.context;
  const std::string title(tr(kReportTitle));
  // check_report_of tests this too, but asking here spares the person a save dialog that could
  // lead to nothing.
  if (context.archive_sha256.empty()) {
    return show_error_box(app.window, title, tr("Nie udało się obliczyć sumy SHA-256 archiwum."));
  }
  const auto chosen = pick_save_path(app.window, custody_report_path(context.archive, CustodyReportKind::check),
                                     "Zapisz raport łańcucha dowodowego");
  if (!chosen) return;
  const CustodyReportFiles files = custody_report_stem(*chosen);
  if (!replacing_confirmed(app, files, *chosen)) return;
  // The time is that of the check, not of the save. The case reference is read from the screen
  // now, so text typed after the check is included.
  const CheckFacts facts{context.time, std::string(trim_white_space(control_text(app, ctl::result::case_reference))),
                         own_identity_line(app)};
  const auto report = check_report_of(context, facts);
  if (!report) return show_error_box(app.window, title, report.error().message());
  const auto written = write_custody_report(*chosen, *report);
  if (!written) return show_error_box(app.window, title, written.error().message());
  show_in_explorer(system_shell_launcher(), written->html);
}

// Returning false for other ids leaves the result screen's remaining commands to their own
// handlers.
void register_custody_check(App& app) {
  app.router.on_screen(Screen::Result, [&app](ControlId id) {
    if (id != ctl::result::save_custody_report) return false;
    save_custody_check_report(app);
    return true;
  });
}

}  // namespace kovra::gui
