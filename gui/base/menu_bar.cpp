#include "gui/base/menu_bar.hpp"

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr MenuRow kTree[] = {
    {0, 0, "&Plik"},
    {1, 1001, "Nowe archiwum…\tCtrl+N"},
    {1, 1002, "Otwórz archiwum…\tCtrl+O"},
    {1, 1004, "Przygotuj do wysyłki…\tCtrl+P"},
    {1, 0, ""},
    {1, 1003, "Zakończ"},
    {0, 0, "&Ustawienia"},
    {1, 1101, "Pokaż hasło\tCtrl+H"},
    {1, 0, ""},
    {1, 1102, "Motyw systemowy"},
    {1, 1103, "Motyw jasny"},
    {1, 1104, "Motyw ciemny"},
    {1, 0, ""},
    {1, 1736, "Większy tekst\tCtrl++"},
    {1, 1737, "Mniejszy tekst\tCtrl+-"},
    {1, 1738, "Wysoki kontrast (żółty na czarnym)"},
    {1, 0, ""},
    {1, 0, "Język"},
    {2, 1400, "Polski"},
    {2, 1401, "English"},
    {2, 1402, "Deutsch"},
    {2, 1403, "Français"},
    {2, 1404, "Čeština"},
    {1, 0, ""},
    {1, 0, "Aktualizacje"},
    {2, 1304, "Sprawdź aktualizacje…"},
    {2, 1305, "Sprawdzaj aktualizacje automatycznie"},
    {2, 0, "Jak często sprawdzać"},
    {3, 1306, "Przy każdym uruchomieniu"},
    {3, 1307, "Raz dziennie"},
    {3, 1308, "Raz w tygodniu"},
    {2, 1309, "Pokaż plik ustawień"},
    {0, 0, "&Narzędzia"},
    {1, 1212, "Nowy profil (kreator)…"},
    {1, 1213, "Menedżer profili…"},
    {1, 0, ""},
    {1, 1201, "Sprawdź archiwum…"},
    {1, ctl::mouse_entropy::option, "Dodatkowa losowość z ruchu myszy przy losowaniu haseł i plików-kluczy"},
    {1, 1710, "Dodaj pliki do analizy linków…"},
    {1, 1250, "Sprawdź linki w pliku…"},
    {1, 1206, "Napraw uszkodzone archiwum…"},
    {1, 0, ""},
    {1, 1202, "Oblicz SHA-256…"},
    {1, 1207, "Oblicz sumy: SHA-256, SHA-512, SHA3, BLAKE3…"},
    {1, 1208, "Sprawdź plik sum (SHA256SUMS)…"},
    {1, 0, ""},
    {1, 1209, "Sejf haseł…"},
    {1, 1214, "Moja tożsamość…"},
    {1, 1215, "Szyfruj PDF…"},
    {1, 1216, "Pełny Kovra"},
    {1, 1211, "Generator haseł"},
    {1, 1210, "Utwórz plik-klucz…"},
    {1, 0, ""},
    {1, 1203, "Procesor i zabezpieczenia"},
    {1, 0, ""},
    {1, 1204, "Dodaj Kovra do menu kontekstowego"},
    {1, 1205, "Usuń Kovra z menu kontekstowego"},
    {0, 0, "Pomo&c"},
    {1, 1302, "Strona Kovra ("},
    {1, 1303, "Pelgrave ("},
    {1, 0, ""},
    {1, 1301, "O programie Kovra"},
};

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
    case kProductSiteCommand: return with_host(row.caption, kProductHost);
    case kMakerSiteCommand: return with_host(row.caption, kMakerHost);
    case kAboutCommand: return std::string(tr(row.caption)) + " " + std::string(kProgramVersion);
  }
  return tr_menu_text(row.caption);
}

std::optional<char16_t> caption_mnemonic(std::u16string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1];
    ++i;  // "&&": a literal ampersand, the search goes on after it
  }
  return std::nullopt;
}

std::optional<std::size_t> mnemonic_item(std::span<const std::u16string> captions, char16_t typed) {
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (caption_mnemonic(captions[i]) == typed) return i;
  }
  return std::nullopt;
}

}  // namespace kovra::gui
