#!/usr/bin/env bash
# The window's layout faults and the signed pack's result in kovra.exe under Wine and Xvfb,
# driven through the controls a person uses: every screen at the size the window opens with, in
# Polish, English and German, shows each caption whole and no control over another; the advanced options with the signature rows stay inside their viewport at
# 150 % text in a small window, scrolled or not; the profile chooser is as tall as the layout's
# rows at 100 % and 150 %; the menu bar stays dark after a dark palette and a change of screen;
# a pack signed with an identity chosen on the identity screen names its signer on the result
# screen; and Ctrl+V of copied files, pressed as a person presses it, still reaches the home list
# after the pack screen was left with "Wstecz" and after "Wyczyść listę"; the result text stays
# painted while another window stands in front and after a dialog; home's drop zone and the
# link analysis screen keep their texts whole and their buttons off the cards' borders at 100 %
# and 150 % text; the pack screen with the password on and the security window its button
# opens fit at 100 % and 150 % text in every palette, the pack screen also in a small window;
# home's status line stays whole at 150 % text, home's side panel with the password on too, in
# every palette.
# Screenshots of the pack screen, the advanced options and the result go to ARTIFACTS.
# Usage: layout_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
identity_menu=cmd.identity pick_identity=identity.choose_file identity_close=identity.close description=identity.current pack_title=pack.files_title output=pack.output_path
password_switch=pack.password_on pack_password=pack.password change_password=security.change_password back=pack.back pack_button=pack.start profile_combo=pack.profile change_options=pack.change_options
advanced_back=advanced.back sign=advanced.sign sign_password=advanced.identity_password result_title=result.heading result_text=result.text done=result.done home_list=home.files
home_clear=home.clear_list pack_tile=home.pack_tile bigger=top_bar.text_larger smaller=top_bar.text_smaller home_add=home.add_files_and_folders
open_archive_menu=cmd.open_archive
wine=/usr/lib/wine/wine64
desktop=kovra-layout-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts" "$work/dane" "$work/kopie"
printf 'protokół oględzin\n' >"$work/dane/protokol.txt"
printf 'kopia\n' >"$work/kopie/wklejony.txt"
many=()
mkdir -p "$work/wiele"
for n in $(seq 1 30); do printf '%s\n' "$n" >"$work/wiele/plik$n.txt"; many+=("$(win "$work/wiele/plik$n.txt")"); done

identity_pass='Haslo-Tozsamosci-Anny-2026'
KOVRA_ID_PW=$identity_pass "$wine" "$cli" identity new "$(win "$work/anna.kvid")" --name "Anna Lis" \
  --password-env KOVRA_ID_PW >"$work/cli.txt" 2>&1 </dev/null ||
  { echo "kovra-cli identity new failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }

# The closed chooser's height in client pixels, and the height of the layout's rows (34 px at
# 96 dpi) at the layout dpi.
chooser_height() { drive rect $profile_combo | awk '{ print $4 - $2 }'; }
row_height() { echo $(( (34 * $(drive message 32850 0) + 48) / 96 )); }
# How many pixels of the menu bar's empty end (right of its items, left of the window's right
# edge) have the colour: the whole band is 500 x 16 pixels.
bar_end_pixels() {  # bar_end_pixels SHOT COLOUR
  local x y
  read -r x y <<<"$(drive origin)"
  convert "$artifacts/$1.png" -crop "500x16+$((x + 400))+$((y - 18))" +repage -fill black +opaque "$2" \
    -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:
}
dark_background='#171B20'

start_kovra
# ---- Every screen at the size the window opens with, in Polish, English and German ----
# Each caption has the room its text needs in its own font, and nothing collides.
check "default client size" "1032 934" "$(drive client)"
languages=(pl en de)
for index in "${!languages[@]}"; do
  drive screen 0 command $((1400 + index)) >/dev/null
  for n in $(seq 0 18); do
    captions_fit "screen $n in ${languages[$index]}" screen "$n"
    layout_sound "screen $n in ${languages[$index]}" "$n"
    borders_clear "screen $n in ${languages[$index]}"
  done
done
drive screen 0 command cmd.polish >/dev/null

# ---- Home's drop zone and the link analysis screen at 100 % and 150 % text, every palette ----
# The drop zone's hint wraps rather than ending in "…"; the link list and report buttons lie
# inside the card, also in a small window and scrolled to its end.
drive screen 0 >/dev/null
captions_fit "home at 150 %" command $bigger command $bigger command $bigger
borders_clear "home at 150 %"
drive command $smaller command $smaller command $smaller >/dev/null
shoot_all home 0
drive screen 1 >/dev/null
captions_fit "link analysis at 150 %" command $bigger command $bigger command $bigger
borders_clear "link analysis at 150 %"
drive command $smaller command $smaller command $smaller >/dev/null
shoot_all links 1
drive resize 1040 640 >/dev/null
for size in 100 150; do
  layout_sound "link analysis at $size % in a small window" 1
  borders_clear "link analysis at $size % in a small window"
  shoot "links-$size-light-small"
  layout_sound "link analysis at $size % scrolled" 1 wheel -360 wheel -360 wheel -360
  borders_clear "link analysis at $size % scrolled"
  shoot "links-$size-light-scrolled"
  [ $size = 150 ] || drive wheel 1080 command $bigger command $bigger command $bigger >/dev/null
done
drive command $smaller command $smaller command $smaller resize 1032 934 screen 0 >/dev/null

# ---- The identity the pack signs with, chosen as a file on the identity screen ----
drive command $identity_menu clickpost $pick_identity pickfile "$(win "$work/anna.kvid")" sleep 500 >/dev/null
matches "identity chosen" "^Nazwa: Anna Lis" "$(drive text $description)"
drive click $identity_close >/dev/null

# ---- The pack screen with the password rows, whose options share one row ----
drive paste $home_list 1 "$(win "$work/dane")" >/dev/null
drive click $pack_tile >/dev/null
drive waittext $pack_title 'Pakowanie: 1' 30000 >/dev/null
check "chooser as tall as a row at 100 %" "$(row_height)" "$(chooser_height)"
shows $pack_password || drive click $password_switch >/dev/null
shoot pack-100-light
set_palette dark
shoot pack-100-dark
set_palette contrast
shoot pack-100-contrast
drive command cmd.contrast >/dev/null
drive command $bigger command $bigger command $bigger >/dev/null
check "chooser as tall as a row at 150 %" "$(row_height)" "$(chooser_height)"
shoot pack-150-light
layout_sound "pack screen at 150 %" 4

# ---- Advanced options with the signature rows, 150 % text, dark, small window ----
drive click $change_options click $sign >/dev/null
set_palette dark
layout_sound "advanced options at 150 %, dark" 5
shoot advanced-150-dark
drive resize 1040 640 >/dev/null
layout_sound "advanced options at 150 % in a small window" 5
shoot advanced-150-dark-small
layout_sound "advanced options scrolled" 5 wheel -360 wheel -360
shoot advanced-150-dark-scrolled
set_palette contrast
shoot advanced-150-contrast-scrolled
drive command cmd.contrast command $smaller command $smaller command $smaller >/dev/null
set_palette light
layout_sound "advanced options at 100 % in a small window" 5
shoot advanced-100-light-small
drive resize 1280 900 >/dev/null

# ---- A signed pack: the result names the signer ----
drive type $sign_password "$identity_pass" click $advanced_back >/dev/null
drive click $password_switch settext $output "$(win "$work/podpisane.kvip")" click $pack_button >/dev/null
check "packed" "Archiwum zapisane" "$(drive waittext $result_title 'Archiwum' 120000)"
fingerprint=$("$wine" "$cli" identity show "$(win "$work/anna.kvid")" 2>&1 </dev/null | tr -d '\r' |
  sed -n 's/^Odcisk: //p')
matches "signer line" "Podpis: Anna Lis \($fingerprint\)\." "$(drive text $result_text)"
shoot result-100-light
layout_sound "signed pack's result" 12
# ---- The result text painted while the window is inactive ----
# With another program's window in front (the window repainted meanwhile, as a change of text
# size does) and after a file dialog was opened and cancelled, the text stays painted.
text_ink() { ink_pixels "$artifacts/$1.png" $result_text '#1B2633'; }
on_desktop front "$(win "$work/front-done")" >/dev/null &
for _ in $(seq 1 150); do on_desktop toplevels | grep -q '^KovraDriverFront' && break; sleep 0.2; done
drive command $bigger command $smaller >/dev/null
shoot result-inactive
at_least "result text painted with another window in front" 200 "$(text_ink result-inactive)"
touch "$work/front-done"
wait
drive post $open_archive_menu cancelbox >/dev/null
shoot result-after-dialog
at_least "result text painted after a dialog" 200 "$(text_ink result-after-dialog)"
drive command $bigger command $bigger command $bigger >/dev/null
set_palette dark
shoot result-150-dark
layout_sound "signed pack's result at 150 %" 12
drive command $smaller command $smaller command $smaller >/dev/null
set_palette light
drive click $done >/dev/null

# ---- The menu bar after a dark palette and a change of screen ----
# The new title repaints the frame: under Wine the bar's end came back light then.
set_palette dark
drive click $home_clear paste $home_list 1 "$(win "$work/dane")" click $pack_tile >/dev/null
drive waittext $pack_title 'Pakowanie: 1' 30000 >/dev/null
shoot menu-bar-dark
[ "$(bar_end_pixels menu-bar-dark "$dark_background")" -ge 7600 ] || fail "the menu bar's end is not dark"
set_palette light

# ---- Ctrl+V pressed as a person presses it: after "Wstecz" and after "Wyczyść listę" ----
# Clicked with the mouse, so the button takes the focus; the keys go to whatever has it then.
drive mouseclick $back >/dev/null
check "home again" "Kovra" "$(drive title)"
drive copyfiles 1 "$(win "$work/kopie/wklejony.txt")" ctrlkey V >/dev/null
matches "pasted after Wstecz" "wklejony\.txt" "$(drive rows $home_list | joined)"
# The emptied list greys its clear button, which had the focus from the click.
drive mouseclick $home_clear >/dev/null
check "list cleared" "" "$(drive rows $home_list)"
check "keyboard focus after clearing" "window" "$(drive focus)"
drive copyfiles 1 "$(win "$work/kopie/wklejony.txt")" ctrlkey V >/dev/null
matches "pasted after Wyczyść listę" "wklejony\.txt" "$(drive rows $home_list | joined)"
shoot home-100-light
layout_sound "home with a pasted file" 0

# ---- Scroll bars of a long home list and of the pack screen's sources, dark (screenshots) ----
drive paste $home_list 30 "${many[@]}" >/dev/null
set_palette dark
drive resize 1040 640 >/dev/null
shoot home-list-dark-small
drive resize 1280 900 click $pack_tile >/dev/null
drive waittext $pack_title 'Pakowanie: 31' 30000 >/dev/null
shoot pack-sources-dark
layout_sound "pack screen with 31 sources, dark" 4
set_palette light

# ---- The pack screen with the password on and the security window its button opens ----
# Every palette at 100 % and 150 % text; the window opened by a click on "Zmień hasło…" keeps
# its fields and message line in its client, and the pack screen in a small window keeps every
# control whole in its viewport, scrolled or not, the profile card's buttons too.
security_shots() {  # security_shots SIZE
  local palette
  for palette in light dark contrast; do
    set_palette $palette
    drive mouseclick $change_password wait KovraSecurityWindow 10000 >/dev/null
    shoot "security-$1-$palette"
    window_sound "the security window at $1 %, $palette" KovraSecurityWindow
    drive wait KovraSecurityWindow 10000 command 2 sleep 300 >/dev/null
  done
  drive command cmd.contrast >/dev/null
}
shows $pack_password || drive click $password_switch >/dev/null
shoot_all pack-password 4
security_shots 100
drive command $bigger command $bigger command $bigger >/dev/null
captions_fit "pack screen at 150 %"
security_shots 150
drive command $smaller command $smaller command $smaller resize 1040 640 >/dev/null
for size in 100 150; do
  captions_fit "pack screen at $size % in a small window"
  layout_sound "pack screen at $size % in a small window" 4
  shoot "pack-$size-light-small"
  layout_sound "pack screen at $size % scrolled" 4 wheel -360 wheel -360 wheel -360
  shoot "pack-$size-light-scrolled"
  [ $size = 150 ] || drive wheel 1080 command $bigger command $bigger command $bigger >/dev/null
done
drive command $smaller command $smaller command $smaller resize 1280 900 >/dev/null

# ---- Home's status line with the list and the last action at 150 % text ----
# Where one line does not fit beside the version, it wraps above the footer instead of being cut.
# With the password on the side panel scrolls, its arrows beside its title, and it keeps its
# title and the cipher chooser whole in every palette.
drive click $back resize 1032 934 command $bigger command $bigger command $bigger >/dev/null
for palette in light dark contrast; do
  set_palette $palette
  captions_fit "home's status line at 150 % with the password on, $palette"
  layout_sound "home at 150 % with the password on, $palette" 0
  shoot "home-150-password-$palette"
done
drive command cmd.contrast click home.password_on >/dev/null
captions_fit "home's status line at 150 %"
shoot home-150-status
drive command $smaller command $smaller command $smaller resize 1280 900 >/dev/null

finish
