#include "gui/base/screens.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/i18n.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::array<std::string_view, kScreenCount> kTitles = {
    "Kovra",
    "Analiza linków",
    "Generator haseł",
    "Losowość z ruchu myszy",
    "Pakowanie",
    "Opcje zaawansowane",
    "Nowy profil",
    "Menedżer profili",
    "Hasło archiwum",
    "Postęp",
    "Rozpakowanie",
    "Podgląd",
    "Wynik",
    "Przygotuj do wysyłki",
    "Podsumowanie przesyłki",
    "Sejf haseł",
    "O programie",
    "Moja tożsamość",
    "Szyfruj PDF",
};

// 0 = the screen has no back button placed by the frame.
constexpr std::array<ControlId, kScreenCount> kBackButtons = {0,
                                                              0,
                                                              ctl::generator::close,
                                                              0,
                                                              ctl::pack::back,
                                                              ctl::advanced::back,
                                                              0,
                                                              ctl::profiles::close,
                                                              ctl::prompt::back,
                                                              0,
                                                              ctl::contents::back,
                                                              ctl::preview::back,
                                                              0,
                                                              ctl::send::back,
                                                              ctl::send_summary::back,
                                                              ctl::vault::close,
                                                              ctl::about::close,
                                                              ctl::identity::close,
                                                              ctl::pdf_protect::finish};

// Each screen's action row by name, not by position: a content control whose unscrolled top
// happens to fall on the row's top must still scroll.
constexpr ControlId kLinkQueueRow[] = {ctl::link_queue::finish, ctl::link_queue::pack};
constexpr ControlId kGeneratorRow[] = {ctl::generator::generate, ctl::generator::copy, ctl::generator::close,
                                       ctl::generator::use};
constexpr ControlId kMouseEntropyRow[] = {ctl::mouse_entropy::skip, ctl::mouse_entropy::use,
                                          ctl::mouse_entropy::cancel};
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

constexpr std::array<std::span<const ControlId>, kScreenCount> kActionRows = {
    std::span<const ControlId>{}, kLinkQueueRow, kGeneratorRow, kMouseEntropyRow, kPackRow,
    kAdvancedRow, kNewProfileRow, kProfileManagerRow, kOpenPasswordRow, kProgressRow,
    kContentsRow, kPreviewRow, kResultRow, kSendWizardRow,
    kSendSummaryRow, kVaultRow, kAboutRow, kIdentityRow, kPdfProtectRow};

constexpr ControlId kPackOrderHead[] = {ctl::pack::back,        ctl::pack::add_files_and_folders, ctl::pack::files,
                                        ctl::pack::output_path, ctl::pack::change_place,          ctl::pack::profile};
constexpr ControlId kPackOrderSaveRow[] = {ctl::pack::profile_name, ctl::pack::save_profile};
constexpr ControlId kPackOrderMiddle[] = {ctl::pack::open_save_row, ctl::pack::change_options, ctl::pack::format_own,
                                          ctl::pack::format_zip,    ctl::pack::format_7z,      ctl::pack::format_tar,
                                          ctl::pack::format_other,  ctl::pack::level_fast,     ctl::pack::level_normal,
                                          ctl::pack::level_maximum, ctl::pack::password_on};
constexpr ControlId kPackOrderPassword[] = {ctl::pack::password,
                                            ctl::pack::eye,
                                            ctl::pack::generate,
                                            ctl::pack::from_vault,
                                            ctl::pack::repeat,
                                            ctl::pack::show_password,
                                            ctl::pack::remember_password,
                                            ctl::pack::kind_phrase,
                                            ctl::pack::kind_no_phrase,
                                            ctl::pack::kind_alphanumeric,
                                            ctl::pack::kind_alphanumeric_phrase,
                                            ctl::pack::length,
                                            ctl::pack::length_down,
                                            ctl::pack::length_up,
                                            ctl::pack::cipher_aes,
                                            ctl::pack::cipher_two,
                                            ctl::pack::cipher_twofish,
                                            ctl::pack::cipher_serpent,
                                            ctl::pack::cipher_three};

void append(std::vector<ControlId>& out, std::span<const ControlId> ids) {
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

std::string screen_title(Screen screen, bool pdf_password_pending) {
  if (screen == Screen::OpenPassword && pdf_password_pending) return std::string(tr("Hasło dokumentu PDF"));
  return std::string(tr(kTitles[static_cast<std::size_t>(screen)]));
}

std::string window_title(Screen screen, bool pdf_password_pending) {
  if (screen == Screen::Home) return "Kovra";
  return screen_title(screen, pdf_password_pending) + " \u2013 Kovra";
}

std::optional<ControlId> back_button(Screen screen) {
  const ControlId id = kBackButtons[static_cast<std::size_t>(screen)];
  return id == 0 ? std::nullopt : std::optional<ControlId>(id);
}

bool is_footer_control(ControlId id) { return control_roles(id).footer; }

bool is_action_row_control(Screen screen, ControlId id) {
  const auto index = static_cast<std::size_t>(screen);
  return index < kScreenCount && std::ranges::find(kActionRows[index], id) != kActionRows[index].end();
}

std::vector<ControlId> pack_tab_order(bool save_row_open, bool password_on) {
  std::vector<ControlId> order;
  append(order, kPackOrderHead);
  if (save_row_open) append(order, kPackOrderSaveRow);
  append(order, kPackOrderMiddle);
  if (password_on) append(order, kPackOrderPassword);
  order.push_back(ctl::pack::start);
  return order;
}

}  // namespace kovra::gui
