#!/usr/bin/env bash
# The About screen, the processor information box, the menu bar's Alt-key mnemonics and the
# system theme, in kovra.exe under Wine and Xvfb, driven through the keyboard and the controls a
# person uses (tests/tools/window_driver.cpp): Alt+C opens the help menu and its last item shows
# About with the version, the kind of copy, the maker's links, the security summary and the
# licence note; "Pełna treść licencji…" writes the licence file; Alt+N and its item show the
# processor box; a change of the system's app mode in the registry, announced as Windows
# announces it, switches the palette while the theme follows the system. The home list's header
# writes its captions in the palette's text colour; "Pokaż plik ustawień" (Alt+U, Aktualizacje)
# writes a missing settings file and shows it in Explorer. "Sprawdź aktualizacje" says that no
# release key is configured; an invalid workstation policy is announced at start; an internal
# fault shows its box before the program ends.
# Usage: about_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
heading=about.heading version_line=about.version author=about.author maker_link=about.maker product_link=about.site security=about.security
licence_note=about.licences check_updates=about.check_updates close_about=about.close licence_button=about.full_licences system_theme=cmd.theme_system light_theme=cmd.theme_light about_screen=16
home_list=home.files
wine=/usr/lib/wine/wine64
desktop=kovra-about-test
source "$(dirname "$0")/driven_lib.sh"
links=$(mktemp -d)
trap 'stop_kovra; rm -rf "$links"; leave_prefix' EXIT
mkdir -p "$artifacts"

# How light a screenshot is on the whole (0 black to 1 white): a dark palette shows as a drop.
lightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }
darker_by() {  # darker_by NAME A B MIN: screenshot B is at least MIN darker than A
  awk -v a="$2" -v b="$3" -v min="$4" 'BEGIN { exit !(a - b >= min) }' || fail "$1: lightness $2 then $3"
}
alike() {  # alike NAME A B: two screenshots about as light
  awk -v a="$2" -v b="$3" 'BEGIN { d = a - b; exit !(d < 0.02 && d > -0.02) }' || fail "$1: lightness $2 then $3"
}
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
set_app_mode() {  # set_app_mode 1|0: the system's apps in light (1) or dark (0) mode
  "$wine" reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

set_app_mode 1
start_kovra

# The captions of the home list's header in the palette's text colour, which the list sets when
# its header asks (custom draw): near white in the dark palette, yellow in high contrast, never
# the grey of secondary text there. Counted in the header's top 20 rows of a screenshot.
header_pixels() {  # header_pixels SHOT COLOUR: pixels of that colour in the home list's header
  local x y left top right
  read -r x y <<<"$(drive origin)"
  read -r left top right _ <<<"$(drive rect $home_list)"
  convert "$artifacts/$1.png" -crop "$((right - left))x20+$((x + left))+$((y + top))" +repage -fuzz 2% \
    -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}
set_palette dark
shoot header-dark
at_least "dark header captions in the text colour" 15 "$(header_pixels header-dark '#F2F6FA')"
set_palette contrast
shoot header-contrast
at_least "contrast header captions in yellow" 15 "$(header_pixels header-contrast '#FFE600')"
check "no grey captions in contrast" 0 "$(header_pixels header-contrast '#C8C8C8')"
drive command cmd.contrast >/dev/null
set_palette light

# Alt+C opens "Pomoc"; its last item, "O programie Kovra", is one key up from the first.
check "Alt+C" "menu" "$(drive altkey c)"
drive keys up,enter >/dev/null
matches "about title" '^O programie' "$(drive title)"
version=$(drive text $heading)
matches "heading" '^Kovra [0-9]+\.[0-9]+\.[0-9]+$' "$version"
check "version line" "${version#Kovra }  ·  wersja instalowana" "$(drive text $version_line)"
matches "author" '^[^ ]+ [^ ]+$' "$(drive text $author)"
check "maker link" "Pelgrave  ·  pelgrave.invalid" "$(drive text $maker_link)"
check "product link" "kovra.invalid" "$(drive text $product_link)"
# This tree configures no release key: "Sprawdź aktualizacje" refuses and says why.
check "no release key" "Ta kompilacja Kovra nie ma klucza publicznego wydań - automatyczne aktualizacje są wyłączone." \
  "$(drive clickpost $check_updates dialog)"
check "security summary" \
  "Szyfrowanie .kvip: AES-256, Twofish, Serpent oraz kaskady 2×256 (ChaCha20 + AES) i 3×256; ZIP i 7z: AES-256.|Klucz z hasła (.kvip): Argon2id (256 MiB, opcjonalnie 1 GiB); dodatkowo plik-klucz i/lub klucz FIDO2.|Integralność .kvip: suma SHA-256 każdego pliku i uwierzytelnione ramki archiwum.|Aktualizacje: podpisane cyfrowo, pobierane tylko z serwera Kovra." \
  "$(drive text $security | tr -d '\r' | joined)"
matches "licence note" 'PDFium.*„licencje”\.[|]Portions of this software are copyright © 2006-2023 The FreeType Project' \
  "$(drive text $licence_note | tr -d '\r' | joined)"
shoot_all about $about_screen
check "Zamknij goes back" "Kovra" "$(drive click $close_about title)"

# Alt+N opens "Narzędzia"; "Procesor i zabezpieczenia" shows the box with the processor's facts.
# It is the third item from the end: up from the first goes round to the last.
check "Alt+N" "menu" "$(drive altkey n)"
drive keys up,up,up,enter >/dev/null
box=$(on_desktop wait KovraMainWindow 30000 dialog | tr -d '\r')
matches "processor box" 'Wątki logiczne: [1-9][0-9]*' "$box"
matches "processor features" 'AES-NI: (tak|nie)' "$box"
matches "process protections" 'Zabezpieczenia procesu Kovra:' "$box"
matches "workstation policy" 'Zasady stanowiska: brak \(rejestr\)' "$box"

# Following the system: the app mode changed to dark in the registry and announced switches the
# palette; back to light switches it back. With a fixed light theme the announcement is ignored.
drive command $system_theme >/dev/null
shoot theme-system-light
set_app_mode 0
drive settingchange ImmersiveColorSet >/dev/null
shoot theme-system-dark
lit=$(lightness "$artifacts/theme-system-light.png")
darker_by "the palette follows the system's dark mode" "$lit" "$(lightness "$artifacts/theme-system-dark.png")" 0.2
set_app_mode 1
drive settingchange ImmersiveColorSet >/dev/null
shoot theme-system-light-again
alike "back to light with the system" "$lit" "$(lightness "$artifacts/theme-system-light-again.png")"
drive command $light_theme >/dev/null
set_app_mode 0
drive settingchange ImmersiveColorSet >/dev/null
shoot theme-fixed-light
alike "a fixed theme ignores the system" "$lit" "$(lightness "$artifacts/theme-fixed-light.png")"
set_app_mode 1

# The footer's two web links: the pointer over one lights it and shows the hand; a click opens
# its address with the system's handler of https addresses, here a stand-in that notes what it
# was given instead of starting a browser.
printf '@echo %%~1>>"%s"\r\n' "$(win "$links/opened.txt")" >"$links/browser.bat"
"$wine" reg add 'HKLM\Software\Classes\https\shell\open\command' /ve /d "\"$(win "$links/browser.bat")\" \"%1\"" /f \
  >/dev/null 2>&1
dpi=$(drive message 32850 0)
s() { echo $((($1 * dpi + 48) / 96)); }
read -r width height <<<"$(drive client)"
row=$((height - $(s 19)))                                      # the footer's middle
maker_x=$((width - $(s 24) - $(s 31)))                         # the maker's logo, 62 wide at the right end
product_x=$((width - $(s 24) - $(s 62) - $(s 20) - $(s 25)))   # the version text, 20 left of it
# The window answers the lit link (0 the maker's, 1 the product's, 2 none) and whether its
# cursor is the hand.
lit_at() {  # lit_at X: "LINK|hand" or "LINK|arrow" with the pointer at X on the footer's row
  local answer
  answer=$(drive pointat "$1" $row message 32863 0)
  echo "$((answer & 0xFF))|$( ((answer >> 8)) && echo hand || echo arrow)"
}
check "no link lit" "2|arrow" "$(lit_at $(s 300))"
check "product link lit" "1|hand" "$(lit_at $product_x)"
shoot footer-product-hover
check "maker link lit" "0|hand" "$(lit_at $maker_x)"
shoot footer-maker-hover
check "links put out" "2|arrow" "$(lit_at $(s 300))"
drive clickat $product_x $row sleep 1500 clickat $maker_x $row >/dev/null
for _ in $(seq 60); do [ "$(wc -l <"$links/opened.txt" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.25; done
opened=$(tr -d '\r ' <"$links/opened.txt" 2>/dev/null | joined)
matches "links opened" '^https://kovra\.invalid/\|https://[a-z]+\.invalid/$' "$opened"
[[ $opened != *"|https://kovra.invalid/" ]] || fail "the maker's logo opened the product's address"

# "Pełna treść licencji…" writes the licence file into the temporary folder (and opens it).
drive altkey c keys up,enter >/dev/null
drive click $licence_button >/dev/null
licence_file=
for _ in $(seq 40); do
  licence_file=$(find "$WINEPREFIX/drive_c/users" -name Kovra-licencje.txt 2>/dev/null | head -n 1) || true
  [ -n "$licence_file" ] && break
  sleep 0.25
done
if [ -z "$licence_file" ]; then
  fail "no Kovra-licencje.txt in the temporary folder"
else
  licence=$(tr -d '\r' <"$licence_file")
  matches "licence file head" '^Kovra - licencje bibliotek' "$licence"
  matches "licence file libraries" 'libgcrypt.*zstd.*zlib.*libbzip2.*liblzma.*nlohmann/json' "$(joined <<<"$licence")"
  matches "licence file ends with the PDF engine" $'\n\nPDFium - BSD-3-Clause i Apache 2.0\n' "$licence"$'\n'
fi

# "Pokaż plik ustawień", the last item of "Aktualizacje", the last item of Alt+U: a settings
# file that went missing is written again, then Explorer shows it.
settings_file=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Kovra/.config' -print -quit 2>/dev/null) || true
[ -n "$settings_file" ] || settings_file=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' -print -quit)/Kovra/.config
rm -f "$settings_file"
check "Alt+U" "menu" "$(drive altkey u)"
drive keys up,enter,up,enter >/dev/null
for _ in $(seq 40); do [ -s "$settings_file" ] && break; sleep 0.25; done
[ -s "$settings_file" ] || fail "the settings file is not written again"
explorer=
for _ in $(seq 60); do
  explorer=$(on_desktop toplevels | grep -iv '^KovraMainWindow' | grep -i 'kovra\|explor' || true)
  [ -n "$explorer" ] && break
  sleep 0.5
done
on_desktop toplevels
matches "Explorer shows the data folder" 'Kovra' "$explorer"

# A workstation policy that does not hold is announced as the window opens, before any pack
# would fail on it.
stop_kovra
policy_key='HKLM\SOFTWARE\Policies\Pelgrave\Kovra'
"$wine" reg add "$policy_key" /v MinPasswordLength /t REG_DWORD /d 500 /f >/dev/null 2>&1
start_kovra
check "invalid policy at start" \
  "Zasady stanowiska są nieprawidłowe (min_password_length: najwyzej 128). Poproś administratora o jego poprawienie." \
  "$(drive dialog)"
"$wine" reg delete "$policy_key" /f >/dev/null 2>&1
stop_kovra

# An internal fault on a thread of the program shows its box, with what failed, and then the
# program ends instead of vanishing without a word.
KOVRA_WINDOW_AUTOMATION=1 start_kovra
drive message 32862 0 >/dev/null
check "internal fault box" \
  "Wystąpił błąd wewnętrzny programu. Operacja została przerwana; pliki na dysku nie zostały zmienione.||próbny błąd wewnętrzny (automatyzacja)" \
  "$(on_desktop wait KovraMainWindow 10000 dialog | joined)"
for _ in $(seq 40); do on_desktop toplevels | grep -q '^KovraMainWindow' || break; sleep 0.25; done
check "the program ended after the fault" "" "$(on_desktop toplevels | grep '^KovraMainWindow' || true)"
finish
