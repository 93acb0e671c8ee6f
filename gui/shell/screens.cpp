/*
 * Answers questions about screens from constant tables: titles, back buttons, footer membership
 * and the pack screen's tab order. The title and back button tables are indexed by the numeric
 * value of Screen, so their entries must follow the enumeration's order. Control ids are plain
 * numbers here and must match those the controls are created with.
 */
#include "gui/shell/screens.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/i18n.hpp"

namespace kovra::gui {

namespace {

// A new screen needs its entry at the same position here and in kBackButtons. A std::array accepts
// fewer values than its size and fills the rest with empty texts or zeros, so a forgotten last
// entry still compiles.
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

constexpr ControlId kPackOrderHead[] = {220, 1714, 223, 203, 204, 225};
constexpr ControlId kPackOrderSaveRow[] = {273, 274};
constexpr ControlId kPackOrderMiddle[] = {234, 228, 252, 253, 254, 1606, 278, 206, 207, 208, 209};
constexpr ControlId kPackOrderPassword[] = {211, 212, 226, 227, 214, 216, 233, 2403, 2404, 2405,
                                            2406, 2408, 2410, 2411, 218, 219, 230, 231, 232};

void append(std::vector<ControlId>& out, std::span<const ControlId> ids) {
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

// The PDF flag changes the title of the OpenPassword screen alone; callers may pass it for any
// screen.
std::string screen_title(Screen screen, bool pdf_password_pending) {
  if (screen == Screen::OpenPassword && pdf_password_pending) return std::string(tr("Hasło dokumentu PDF"));
  return std::string(tr(kTitles[static_cast<std::size_t>(screen)]));
}

std::string window_title(Screen screen, bool pdf_password_pending) {
  if (screen == Screen::Home) return "Kovra";
  return screen_title(screen, pdf_password_pending) + " \u2013 Kovra";
}

std::optional<ControlId> back_button(Screen screen) {
  // The value 4, for example, gives id 220; a zero entry becomes an empty optional, so callers
  // never see 0 as an id.
  const ControlId id = kBackButtons[static_cast<std::size_t>(screen)];
  return id == 0 ? std::nullopt : std::optional<ControlId>(id);
}

bool is_footer_control(ControlId id) {
  return std::ranges::find(kFooterControls, id) != std::end(kFooterControls);
}

// The order matters: the caller places each control right behind the previous one. With both
// options off the list has 6 + 11 + 1 = 18 ids, with both on 39.
std::vector<ControlId> pack_tab_order(bool save_row_open, bool password_on) {
  std::vector<ControlId> order;
  append(order, kPackOrderHead);
  if (save_row_open) append(order, kPackOrderSaveRow);
  append(order, kPackOrderMiddle);
  if (password_on) append(order, kPackOrderPassword);
  // Comes last whichever optional groups were added.
  order.push_back(221);
  return order;
}

}  // namespace kovra::gui
