/*
 * Holds the menu bar as one flat constant table and turns its Polish captions into the text shown.
 * The bar is built by walking menu_tree() and asking menu_caption for each row's text, because
 * three captions are completed there from product constants. The mnemonic functions work on
 * finished UTF-16 captions: one finds a caption's letter, the other the caption that owns a typed
 * letter. No state is kept, so a language switch only needs the same calls again.
 */
#include "gui/base/menu_bar.hpp"

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// A row goes one level deeper only right after a submenu row: "Język" at depth 1, then the
// languages at depth 2. The mouse-entropy row carries a control id instead of a `cmd` number, so
// command_by_name does not find it.
constexpr MenuRow kTree[] = {
    {0, 0, "&Plik"},
    {1, cmd::new_archive, "Nowe archiwum…\tCtrl+N"},
    {1, cmd::open_archive, "Otwórz archiwum…\tCtrl+O"},
    {1, cmd::prepare_send, "Przygotuj do wysyłki…\tCtrl+P"},
    {1, 0, ""},
    {1, cmd::quit, "Zakończ"},
    {0, 0, "&Ustawienia"},
    {1, cmd::show_password, "Pokaż hasło\tCtrl+H"},
    {1, 0, ""},
    {1, cmd::theme_system, "Motyw systemowy"},
    {1, cmd::theme_light, "Motyw jasny"},
    {1, cmd::theme_dark, "Motyw ciemny"},
    {1, 0, ""},
    {1, cmd::text_larger, "Większy tekst\tCtrl++"},
    {1, cmd::text_smaller, "Mniejszy tekst\tCtrl+-"},
    {1, cmd::contrast, "Wysoki kontrast (żółty na czarnym)"},
    {1, 0, ""},
    {1, 0, "Język"},
    {2, cmd::polish, "Polski"},
    {2, cmd::english, "English"},
    {2, cmd::german, "Deutsch"},
    {2, cmd::french, "Français"},
    {2, cmd::czech, "Čeština"},
    {1, 0, ""},
    {1, 0, "Aktualizacje"},
    {2, cmd::check_updates, "Sprawdź aktualizacje…"},
    {2, cmd::automatic_updates, "Sprawdzaj aktualizacje automatycznie"},
    {2, 0, "Jak często sprawdzać"},
    {3, cmd::updates_every_start, "Przy każdym uruchomieniu"},
    {3, cmd::updates_daily, "Raz dziennie"},
    {3, cmd::updates_weekly, "Raz w tygodniu"},
    {2, cmd::show_settings_file, "Pokaż plik ustawień"},
    {0, 0, "&Narzędzia"},
    {1, cmd::new_profile, "Nowy profil (kreator)…"},
    {1, cmd::profile_manager, "Menedżer profili…"},
    {1, 0, ""},
    {1, cmd::verify_archive, "Sprawdź archiwum…"},
    {1, ctl::mouse_entropy::option, "Dodatkowa losowość z ruchu myszy przy losowaniu haseł i plików-kluczy"},
    {1, cmd::add_link_files, "Dodaj pliki do analizy linków…"},
    {1, cmd::check_links_in_file, "Sprawdź linki w pliku…"},
    {1, cmd::repair, "Napraw uszkodzone archiwum…"},
    {1, 0, ""},
    {1, cmd::sha256, "Oblicz SHA-256…"},
    {1, cmd::checksums, "Oblicz sumy: SHA-256, SHA-512, SHA3, BLAKE3…"},
    {1, cmd::check_sum_file, "Sprawdź plik sum (SHA256SUMS)…"},
    {1, 0, ""},
    {1, cmd::vault, "Sejf haseł…"},
    {1, cmd::identity, "Moja tożsamość…"},
    {1, cmd::protect_pdf, "Szyfruj PDF…"},
    {1, cmd::full_kovra, "Pełny Kovra"},
    {1, cmd::generator, "Generator haseł"},
    {1, cmd::create_key_file, "Utwórz plik-klucz…"},
    {1, 0, ""},
    {1, cmd::processor_info, "Procesor i zabezpieczenia"},
    {1, 0, ""},
    {1, cmd::add_explorer_menu, "Dodaj Kovra do menu kontekstowego"},
    {1, cmd::remove_explorer_menu, "Usuń Kovra z menu kontekstowego"},
    {0, 0, "Pomo&c"},
    {1, cmd::product_site, "Strona Kovra ("},
    {1, cmd::maker_site, "Pelgrave ("},
    {1, 0, ""},
    {1, cmd::about, "O programie Kovra"},
};

// The label is looked up with its open bracket and without the host, so a translation must keep
// that bracket; the closing one is added here.
std::string with_host(std::string_view label, std::string_view host) {
  std::string text(tr(label));
  text.append(host);
  text.push_back(')');
  return text;
}

}  // namespace

std::span<const MenuRow> menu_tree() { return kTree; }

std::string menu_caption(const MenuRow& row) {
  switch (row.command) {
    case cmd::product_site: return with_host(row.caption, kProductHost);
    case cmd::maker_site: return with_host(row.caption, kMakerHost);
    case cmd::about: return std::string(tr(row.caption)) + " " + std::string(kProgramVersion);
  }
  return tr_menu_text(row.caption);
}

std::optional<char16_t> caption_mnemonic(std::u16string_view caption) {
  // Testing `i + 1` against the size copes with an empty caption and skips a lone "&" at the end.
  // In "A&&B&C" the pair at 1 and 2 is passed over and the "&" at 4 gives 'C'.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1];
    ++i;  // "&&": a literal ampersand, the search goes on after it
  }
  return std::nullopt;
}

std::optional<std::size_t> mnemonic_item(std::span<const std::u16string> captions, char16_t typed) {
  for (std::size_t i = 0; i < captions.size(); ++i) {
    // A caption without a mnemonic yields an empty optional, which equals no character. The
    // comparison is case-sensitive, and of duplicates the earlier caption wins.
    if (caption_mnemonic(captions[i]) == typed) return i;
  }
  return std::nullopt;
}

}  // namespace kovra::gui
