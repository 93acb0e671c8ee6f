/*
 * Holds the help text of the command line tool as one constant and hands out a view of it. The
 * text is a hand-written literal, not built from a table of options, so a new or renamed command,
 * option or value has to be entered here as well. Some lists stand elsewhere too: the send
 * command's own error repeats the channels, and the update command's error repeats its four words.
 */
#include "cli/dispatch.hpp"

namespace kovra {

// The view points at a literal with static storage, so callers may keep it for the life of the
// process. In the raw string, line breaks and blanks count as typed: the text starts right after
// the opening parenthesis and already ends with a line break. Parentheses and quotes may be used
// freely in it; only a closing parenthesis followed by usage and a quote ends it. The letters are
// plain ASCII, with Polish written without its accents, so they do not depend on the console's
// code page.
std::string_view usage_text() {
  static constexpr std::string_view kUsage = R"usage(Kovra - archiwizator Pelgrave (bez 7-Zip; wszystkie rdzenie; AES/Twofish/Serpent i kaskady)

Uzycie:
  kovra-cli pack <pliki/foldery...> -o <archiwum> [opcje pakowania]
  kovra-cli unpack <archiwum> [-d <folder>] [--conflict rename|overwrite|skip] [--no-bomb-check]
  kovra-cli list <archiwum>
  kovra-cli verify <archiwum>
  kovra-cli probe <archiwum>
  kovra-cli repair <archiwum> -d <folder>
  kovra-cli send <pliki/foldery...> -o <folder> --channel mail|cloud|media [--name NAZWA]
                 [--no-password | --generate-password | zrodlo hasla] [--case SYG] [--sender T] [--recipient T]
  kovra-cli hash <pliki/foldery...> [--algo sha256,sha512,sha3,blake3] [--write PLIK_SUM]
  kovra-cli check <plik sum, np. SHA256SUMS>
  kovra-cli keygen <plik-klucz>
  kovra-cli identity new <tozsamosc.kvid> --name NAZWA [--fido]   (haslo tozsamosci jak haslo archiwum)
  kovra-cli identity passwd <tozsamosc.kvid> [--fido | --remove-fido] [--old-password-env NAZWA]
                                                    (nowe haslo, dodanie klucza FIDO2 albo jego usuniecie)
  kovra-cli identity export <tozsamosc.kvid> -o <klucz.kvpub>
  kovra-cli identity show <plik .kvid albo .kvpub>        (nazwa i odcisk do porownania)
  kovra-cli pdf-lock <plik.pdf> [-o <kopia.pdf>] [zrodlo hasla] [--overwrite]   (kopia PDF z haslem, min. 8 znakow)
  kovra-cli passphrase [--words N]
  kovra-cli formats | info
  kovra-cli policy                                  (plik ustawien i ustawienia aktualizacji)
  kovra-cli update check|apply [--url https://.../manifest.json]
  kovra-cli update keygen <folder>                  (wydawca: para kluczy podpisu)
  kovra-cli update sign <manifest.json> --key PLIK  (wydawca: tworzy manifest.json.sig)

Opcje pakowania:
  --format kvip|zip|7z|tar|tar.gz|tar.bz2|tar.xz|tar.zst   (domyslnie kvip)
  --level store|fast|normal|max
  --encrypt aes|cascade|twofish|serpent|cascade3             (z haslem; domyslnie cascade)
  --show-names            7z: nie ukrywaj nazw plikow (domyslnie ukryte)
  --hide-names            ZIP: ukryj nazwy w kontenerze (inne programy pokaza jeden plik)
  --keyfile PLIK          drugi skladnik: plik-klucz (.kvip)
  --fido                  drugi skladnik: klucz sprzetowy FIDO2 (.kvip)
  --split ROZMIAR         podziel na czesci, np. 20MB, 700MB, 4GB
  --sfx                   archiwum samorozpakowujace sie (.exe, tylko .kvip)
  --pad                   losowe wypelnienie: rozmiar archiwum nie zdradza rozmiaru danych (.kvip)
  --to KLUCZ.kvpub        szyfrowanie dla odbiorcy zamiast hasla (mozna kilka razy, tylko .kvip)
  --sign TOZSAMOSC.kvid   podpis nadawcy (haslo tozsamosci: --sign-password-env NAZWA albo pytanie)
  --custody-report        raport lancucha dowodowego (HTML i PDF) obok archiwum (.kvip; sygnatura: --case)
  --strong-kdf            mocniejsza ochrona hasla: 1 GiB pamieci na probe hasla, wolniejsze otwieranie (.kvip)
  --verify                po spakowaniu odczytaj cale archiwum i sprawdz kazdy plik
  --delete | --wipe       po sprawdzeniu archiwum usun / nadpisz i usun zrodla
  --overwrite             nadpisz istniejace archiwum

Haslo: --password-stdin | --password-env NAZWA | --password-prompt
Archiwum dla odbiorcow: --identity TOZSAMOSC.kvid (haslo tozsamosci jak haslo archiwum)
Raport sprawdzenia: verify|unpack ... --custody-report [--case SYGNATURA] (tylko .kvip)
Inne:  --keyfile PLIK przy otwieraniu, --threads N, --json
)usage";
  // Copies a pointer and a length, not the text.
  return kUsage;
}

}  // namespace kovra
