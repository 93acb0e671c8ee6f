/*
 * Answers the shell's questions about a screen from one constant table: its title, its back button
 * and which controls stay put when the content scrolls. The table is indexed directly by the
 * Screen value, and compile-time checks keep its rows in that order. Titles are stored in Polish
 * and translated at each call, so they follow the active language. Footer controls are the
 * exception: they are recognised by a trait in the control catalogue, whatever the screen.
 */
#include "gui/base/screens.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <string_view>

#include "core/base/i18n.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// Each screen's action row by name, not by position: a content control whose unscrolled top
// happens to fall on the row's top must still scroll.
constexpr ControlId kLinkQueueRow[] = {ctl::link_queue::finish, ctl::link_queue::pack};
constexpr ControlId kGeneratorRow[] = {ctl::generator::generate, ctl::generator::copy, ctl::generator::close,
                                       ctl::generator::use};
constexpr ControlId kMouseEntropyRow[] = {ctl::mouse_entropy::skip, ctl::mouse_entropy::use,
                                          ctl::mouse_entropy::cancel};
// `status` belongs to this row as well, so it stays in place with the two controls beside it.
constexpr ControlId kPackRow[] = {ctl::pack::back, ctl::pack::start, ctl::pack::status};
constexpr ControlId kAdvancedRow[] = {ctl::advanced::back};
constexpr ControlId kNewProfileRow[] = {ctl::new_profile::back, ctl::new_profile::next, ctl::new_profile::cancel};
constexpr ControlId kProfileManagerRow[] = {ctl::profiles::add, ctl::profiles::edit, ctl::profiles::remove,
                                            ctl::profiles::use, ctl::profiles::close};
constexpr ControlId kOpenPasswordRow[] = {ctl::prompt::back, ctl::prompt::open};
constexpr ControlId kProgressRow[] = {ctl::progress::cancel};
constexpr ControlId kContentsRow[] = {ctl::contents::verify, ctl::contents::extract, ctl::contents::back,
                                      ctl::contents::preview};
constexpr ControlId kPreviewRow[] = {ctl::preview::back, ctl::preview::open_in_program, ctl::preview::save_as,
                                     ctl::preview::sandbox};
// The last id is borrowed from the PDF protection screen and is listed in that screen's row too,
// so is_action_row_control accepts it on both.
constexpr ControlId kResultRow[] = {ctl::result::copy, ctl::result::show_in_folder, ctl::result::done,
                                    ctl::pdf_protect::copy_password};
constexpr ControlId kSendWizardRow[] = {ctl::send::back, ctl::send::next};
constexpr ControlId kSendSummaryRow[] = {ctl::send_summary::back, ctl::send_summary::prepare};
constexpr ControlId kVaultRow[] = {ctl::vault::close, ctl::vault::forgotten, ctl::vault::lock, ctl::vault::reveal};
constexpr ControlId kAboutRow[] = {ctl::about::history, ctl::about::check_updates, ctl::about::close,
                                   ctl::about::full_licences};
constexpr ControlId kIdentityRow[] = {ctl::identity::create, ctl::identity::close, ctl::identity::cancel};
constexpr ControlId kPdfProtectRow[] = {ctl::pdf_protect::save, ctl::pdf_protect::copy_password,
                                        ctl::pdf_protect::finish};

// What the shell keeps about a screen: its title (Polish, looked up when shown), the back
// button the frame places (none: 0) and its action row.
struct ScreenFacts {
  // Not needed for the lookup, which goes by position; it lets the assertion below prove that each
  // row stands at its screen's index.
  Screen screen;
  std::string_view title;
  // 0 serves as the "none" mark, so it can't be the id of a real back button.
  ControlId back = 0;
  std::span<const ControlId> action_row;
};

// Each back button named here also appears in its screen's action row, so it never scrolls. The
// reverse does not hold: the new-profile row contains a `back`, yet the screen gives 0, so
// back_button reports none for it.
constexpr ScreenFacts kScreens[] = {
    {Screen::Home, tr_later("Kovra"), 0, {}},
    {Screen::LinkQueue, tr_later("Analiza linków"), 0, kLinkQueueRow},
    {Screen::PasswordGenerator, tr_later("Generator haseł"), ctl::generator::close, kGeneratorRow},
    {Screen::MouseEntropy, tr_later("Losowość z ruchu myszy"), 0, kMouseEntropyRow},
    {Screen::Pack, tr_later("Pakowanie"), ctl::pack::back, kPackRow},
    {Screen::AdvancedOptions, tr_later("Opcje zaawansowane"), ctl::advanced::back, kAdvancedRow},
    {Screen::NewProfile, tr_later("Nowy profil"), 0, kNewProfileRow},
    {Screen::ProfileManager, tr_later("Menedżer profili"), ctl::profiles::close, kProfileManagerRow},
    {Screen::OpenPassword, tr_later("Hasło archiwum"), ctl::prompt::back, kOpenPasswordRow},
    {Screen::Progress, tr_later("Postęp"), 0, kProgressRow},
    {Screen::Contents, tr_later("Rozpakowanie"), ctl::contents::back, kContentsRow},
    {Screen::PdfPreview, tr_later("Podgląd"), ctl::preview::back, kPreviewRow},
    {Screen::Result, tr_later("Wynik"), 0, kResultRow},
    {Screen::SendWizard, tr_later("Przygotuj do wysyłki"), ctl::send::back, kSendWizardRow},
    {Screen::SendSummary, tr_later("Podsumowanie przesyłki"), ctl::send_summary::back, kSendSummaryRow},
    {Screen::PasswordVault, tr_later("Sejf haseł"), ctl::vault::close, kVaultRow},
    {Screen::About, tr_later("O programie"), ctl::about::close, kAboutRow},
    {Screen::Identity, tr_later("Moja tożsamość"), ctl::identity::close, kIdentityRow},
    {Screen::PdfProtect, tr_later("Szyfruj PDF"), ctl::pdf_protect::finish, kPdfProtectRow},
};
// A new screen takes three edits together: the enum value, kScreenCount and a row here. This check
// compares only the last two.
static_assert(std::size(kScreens) == kScreenCount);
// Two swapped rows would keep the count right but give both screens each other's title and
// buttons; this stops the build instead.
static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, std::size(kScreens)),
                                  [](std::size_t i) { return static_cast<std::size_t>(kScreens[i].screen) == i; }),
              "one row a screen, in the order of Screen");

// There is no range check, so the value must be one of the enumerators, below kScreenCount.
const ScreenFacts& facts(Screen screen) { return kScreens[static_cast<std::size_t>(screen)]; }

}  // namespace

std::string screen_title(Screen screen, bool pdf_password_pending) {
  // The pending flag matters on the password screen alone; elsewhere it is ignored and the table's
  // title stands.
  if (screen == Screen::OpenPassword && pdf_password_pending) return std::string(tr("Hasło dokumentu PDF"));
  return std::string(tr(facts(screen).title));
}

std::string window_title(Screen screen, bool pdf_password_pending) {
  // Returned early, as the general form would repeat the name: "Kovra – Kovra".
  if (screen == Screen::Home) return "Kovra";
  return screen_title(screen, pdf_password_pending) + " \u2013 Kovra";
}

std::optional<ControlId> back_button(Screen screen) {
  const ControlId id = facts(screen).back;
  // The explicit optional gives both branches a common type; a bare id and nullopt have none.
  return id == 0 ? std::nullopt : std::optional<ControlId>(id);
}

bool is_footer_control(ControlId id) { return control_roles(id).footer; }

bool is_action_row_control(Screen screen, ControlId id) {
  // Has to come before facts(), which would otherwise read past the table for a value of 19 or
  // more; such a screen simply has no action row.
  if (static_cast<std::size_t>(screen) >= kScreenCount) return false;
  const auto row = facts(screen).action_row;
  // The search goes by id within this screen's row only, so the same control can be fixed on one
  // screen and scroll on another. The home screen's row is empty and matches nothing.
  return std::ranges::find(row, id) != row.end();
}

}  // namespace kovra::gui
