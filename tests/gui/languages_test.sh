#!/usr/bin/env bash
# kovra.exe in each of its five languages under Wine and Xvfb, driven through the controls a
# person uses (tests/tools/window_driver.cpp): the language is chosen in the menu "Ustawienia" >
# "Język" on the home screen, which builds the window again in it; then home, the pack screen
# with a file added through the file dialog, the contents of a small archive opened with Ctrl+O,
# the result screen of its extraction and each top-level menu opened with its Alt key. At each
# stop a screenshot goes to ARTIFACTS, no caption is cut, no control shows a Polish text that
# has a translation into the chosen language, and no control overlaps another. Before the tour,
# a switch with files on the home list and pack choices made keeps and shows both.
# Usage: languages_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
open_menu=cmd.open_archive home_add=home.add_files_and_folders home_clear=home.clear_list home_list=home.files pack_tile=home.pack_tile contents_name=contents.archive_name extract=contents.extract done=result.done
wine=/usr/lib/wine/wine64
desktop=kovra-languages-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

# Each language's position in the menu "Język" and the Alt letters of its top-level menus, the
# settings menu second.
languages=(pl en de fr cs)
declare -A menu_keys=([pl]="p u n c" [en]="f s t h" [de]="d e w h" [fr]="f p o a" [cs]="s a t n")

mkdir -p "$work/dane/akta"
printf 'zeznanie świadka\n' >"$work/dane/notatka.txt"
head -c 20000 /dev/urandom >"$work/dane/akta/skan.bin"
(cd "$work/dane" && "$wine" "$cli" pack notatka.txt akta -o "$(win "$work/akta.kvip")" --no-password \
  >"$work/cli.txt" 2>&1 </dev/null) || { echo "kovra-cli pack failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }

# seen LANG NAME SCREEN: the screenshot and the checks of what a person sees now.
seen() {
  shoot "$1-$2"
  captions_fit "$2 in $1"
  local polish
  # The format row's label "Format" stays as it is in every language.
  polish=$(drive untranslated "$1" | grep -v '^251: ' || true)
  [ -z "$polish" ] || fail "Polish texts on $2 in $1: $(tr '\n' ';' <<<"$polish")"
  layout_sound "$2 in $1" "$3"
}

# choose_language FROM TO: Alt and the settings menu's letter in the language FROM, down to
# "Język" (the eighth item), into it and down to the language TO.
choose_language() {
  local settings steps k
  settings=$(cut -d' ' -f2 <<<"${menu_keys[$1]}")
  steps=down,down,down,down,down,down,down,enter
  for ((k = 0; k < $2; k++)); do steps+=,down; done
  check "Alt+$settings in $1" "menu" "$(drive altkey "$settings")"
  drive keys "$steps,enter" sleep 1000 >/dev/null
}

on_result_screen() {
  local i
  for i in $(seq 240); do shows $done && return 0; sleep 0.5; done
  fail "no result screen"
}

# security_window LANG SIZE: the security window opened over the pack screen by a click on its
# button "Zmień hasło…", looked at, then with a password too short confirmed (its message line
# and the meter's word shown), and cancelled.
security_window() {
  drive mouseclick security.change_password wait KovraSecurityWindow 10000 >/dev/null
  shoot "$1-security-window-$2"
  window_sound "the security window in $1 at $2 %" KovraSecurityWindow
  drive wait KovraSecurityWindow 10000 type pack.password abc type pack.repeat abc mouseclick security.confirm >/dev/null
  [ -n "$(drive wait KovraSecurityWindow 10000 text pack.status)" ] || fail "no message for a short password in $1"
  shoot "$1-security-message-$2"
  window_sound "the security window's message in $1 at $2 %" KovraSecurityWindow
  drive wait KovraSecurityWindow 10000 command 2 sleep 300 >/dev/null
}

tour() {  # tour LANG: every stop of one language
  local lang=$1 letter
  seen "$lang" home 0
  drive click home.password_on >/dev/null
  shoot "$lang-home-password"
  captions_fit "home with the password in $lang"
  drive click home.password_on >/dev/null
  drive clickpost $home_add pickfile "$(win "$work/dane/notatka.txt")" sleep 500 click $pack_tile >/dev/null
  seen "$lang" pack 4
  drive click pack.password_on >/dev/null
  shoot "$lang-pack-password"
  captions_fit "pack with the password in $lang"
  layout_sound "pack with the password in $lang" 4
  drive click pack.password_on >/dev/null
  security_window "$lang" 100
  drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
  security_window "$lang" 150
  drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
  drive click pack.back click $home_clear >/dev/null
  mkdir -p "$work/$lang"
  cp "$work/akta.kvip" "$work/$lang/akta.kvip"
  drive post $open_menu pickfile "$(win "$work/$lang/akta.kvip")" waittext $contents_name akta 60000 sleep 500 >/dev/null
  seen "$lang" contents 10
  drive click $extract >/dev/null
  on_result_screen
  cmp -s "$work/dane/notatka.txt" "$work/$lang/akta/notatka.txt" || fail "$lang: notatka.txt not extracted"
  seen "$lang" result 12
  drive click $done >/dev/null
  for letter in ${menu_keys[$lang]}; do
    check "Alt+$letter in $lang" "menu" "$(drive altkey "$letter")"
    shoot "$lang-menu-$letter"
    drive keys escape,escape >/dev/null
  done
}

# kept NAME FORMAT LEVEL: the home list still holds notatka.txt and the side panel shows the
# choices the program holds.
kept() {
  matches "$1: the list" '^notatka\.txt \| ' "$(drive rows $home_list)"
  check "$1: the choices" "$2|$3" "$(drive text home.format_chooser text home.level_chooser | joined)"
}

# bar_ink SHOT: the pixels in the light palette's success green left of the strength word, where
# the strength bar is painted (on home's panel and on the pack screen alike).
bar_ink() {
  local x y left top right bottom
  read -r x y left top right bottom <<<"$(drive origin rect pack.strength | tr '\n' ' ')"
  convert "$artifacts/$1.png" -crop "52x$((bottom - top))+$((x + left - 60))+$((y + top))" +repage -fuzz 6% \
    -fill black +opaque '#0F7B3F' -fill white -opaque '#0F7B3F' -format '%[fx:round(mean*w*h)]' info:
}

start_kovra
drive clickpost $home_add pickfile "$(win "$work/dane/notatka.txt")" sleep 500 >/dev/null
kept "before a switch" "KVIP (.kvip)" "Normalna"
# A strong password fills the strength bar, on the pack screen and on home's panel. The switch
# makes the fields again, empty, and the bar starts over with them.
strong='abcd-Zielony-Parasol-77!'
drive click $pack_tile click pack.password_on type pack.password "$strong" type pack.repeat "$strong" sleep 300 >/dev/null
check "a strong password on the pack screen" "Bardzo silne" "$(drive text pack.strength)"
shoot pl-pack-strong
at_least "the full bar on the pack screen" 40 "$(bar_ink pl-pack-strong)"
drive click pack.back type pack.password "$strong" type pack.repeat "$strong" sleep 300 >/dev/null
check "a strong password on home" "Bardzo silne" "$(drive text pack.strength)"
shoot pl-home-strong
at_least "the full bar on home" 40 "$(bar_ink pl-home-strong)"
choose_language pl 1
kept "switched to English" "KVIP (.kvip)" "Normal"
shoot en-home-kept
check "the switch empties the fields" "||At least 5 characters" \
  "$(drive text pack.password; echo "|$(drive text pack.repeat)|$(drive text pack.strength)")"
check "no bar left on home" 0 "$(bar_ink en-home-kept)"
drive click $pack_tile sleep 300 >/dev/null
shoot en-pack-emptied-100
check "no bar left on the pack screen" 0 "$(bar_ink en-pack-emptied-100)"
drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
shoot en-pack-emptied-150
check "no bar at 150 %" 0 "$(bar_ink en-pack-emptied-150)"
drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller click pack.password_on click pack.back >/dev/null
drive click $pack_tile click pack.format_zip click pack.level_maximum click pack.back >/dev/null
choose_language en 0
kept "switched back to Polish" "ZIP" "Maksymalna"
drive click $pack_tile click pack.format_own click pack.level_normal click pack.back click $home_clear >/dev/null
previous=pl
for index in "${!languages[@]}"; do
  lang=${languages[$index]}
  [ "$lang" = pl ] || choose_language "$previous" "$index"
  check "the language menu chose $lang" "$lang" \
    "$(sed -n 's/.*"language": *"\([a-z]*\)".*/\1/p' "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kovra/.config 2>/dev/null || echo pl)"
  tour "$lang"
  previous=$lang
done
finish
