#include "gui/base/screens.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/i18n.hpp"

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
constexpr std::array<ControlId, kScreenCount> kBackButtons = {
    0, 0, 966, 0, 220, 275, 0, 2401, 308, 0, 509, 804, 0, 731, 745, 913, 1774, 1804, 1845};

constexpr ControlId kFooterControls[] = {1500, 1707, 1708, 504, 505, 506, 742, 743,
                                         744, 1504, 606, 607, 1813, 1814, 1815};

// Each screen's action row by name, not by position: a content control whose unscrolled top
// happens to fall on the row's top must still scroll.
constexpr ControlId kLinkQueueRow[] = {1709, 1744};
constexpr ControlId kGeneratorRow[] = {964, 965, 966, 967};
constexpr ControlId kMouseEntropyRow[] = {1501, 1502, 1503};
constexpr ControlId kPackRow[] = {220, 221, 222};
constexpr ControlId kAdvancedRow[] = {275};
constexpr ControlId kNewProfileRow[] = {240, 241, 242};
constexpr ControlId kProfileManagerRow[] = {246, 247, 248, 249, 2401};
constexpr ControlId kOpenPasswordRow[] = {308, 309};
constexpr ControlId kProgressRow[] = {404};
constexpr ControlId kContentsRow[] = {507, 508, 509, 512};
constexpr ControlId kPreviewRow[] = {804, 805, 806, 810};
constexpr ControlId kResultRow[] = {603, 604, 605, 1844};
constexpr ControlId kSendWizardRow[] = {731, 732};
constexpr ControlId kSendSummaryRow[] = {745, 746};
constexpr ControlId kVaultRow[] = {913, 920, 922, 924};
constexpr ControlId kAboutRow[] = {1772, 1773, 1774, 1777};
constexpr ControlId kIdentityRow[] = {1802, 1804, 1826};
constexpr ControlId kPdfProtectRow[] = {1843, 1844, 1845};

constexpr std::array<std::span<const ControlId>, kScreenCount> kActionRows = {
    std::span<const ControlId>{}, kLinkQueueRow, kGeneratorRow, kMouseEntropyRow, kPackRow,
    kAdvancedRow, kNewProfileRow, kProfileManagerRow, kOpenPasswordRow, kProgressRow,
    kContentsRow, kPreviewRow, kResultRow, kSendWizardRow,
    kSendSummaryRow, kVaultRow, kAboutRow, kIdentityRow, kPdfProtectRow};

constexpr ControlId kPackOrderHead[] = {220, 1714, 223, 203, 204, 225};
constexpr ControlId kPackOrderSaveRow[] = {273, 274};
constexpr ControlId kPackOrderMiddle[] = {234, 228, 252, 253, 254, 1606, 278, 206, 207, 208, 209};
constexpr ControlId kPackOrderPassword[] = {211, 212, 226, 227, 214, 216, 233, 2403, 2404, 2405,
                                            2406, 2408, 2410, 2411, 218, 219, 230, 231, 232};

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

bool is_footer_control(ControlId id) {
  return std::ranges::find(kFooterControls, id) != std::end(kFooterControls);
}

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
  order.push_back(221);
  return order;
}

}  // namespace kovra::gui
