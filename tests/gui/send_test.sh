#!/usr/bin/env bash
# The send wizard of kovra.exe under Wine and Xvfb, driven through its controls: opened from the
# menu and from Explorer's "send" verb with a folder (its size "…" until the background count is
# in), the checks of "Dalej →" with their messages, the ten summary lines, an unwritable output
# folder refused, "Przygotuj" making a parcel that kovra-cli verifies and sha256sum agrees with,
# a cancelled parcel leaving nothing and saying so, and the layout and screenshots of both screens.
# Usage: send_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE SHOTS_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 shots=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers).
send_menu=cmd.prepare_send send_list=send.files add=send.add label=send.files_summary cloud=send.channel_cloud notice=send.channel_hint name=send.name no_password=send.without_password
password=send.password password_again=send.repeat generate=send.generate strength=send.strength details=send.more case_ref=send.case_reference message=send.message back=send.back next=send.next
summary=send_summary.text output=send_summary.target summary_back=send_summary.back prepare=send_summary.prepare result_title=result.heading result_text=result.text done=result.done
copy_password=result.copy_password cancel=progress.cancel escape=2
wine=/usr/lib/wine/wine64
desktop=kovra-send-test
source "$(dirname "$0")/driven_lib.sh"
# The driver takes its arguments through the code page, which lacks "·" and "✓": texts with
# them are awaited here. wait_text ID PREFIX SECONDS prints the control's last text.
wait_text() {
  local text i
  for i in $(seq 1 "$3"); do
    text=$(drive text "$1")
    [[ $text == "$2"* ]] && break
    sleep 1
  done
  printf '%s\n' "$text"
}
viewport_rows() { local rows; rows=$(drive message 32852 0); echo "$((rows & 0xFFFF)) $((rows >> 16))"; }
in_view() {  # in_view ID: the child lies wholly inside the rows the scrolled content shows in
  local top bottom first last
  read -r _ top _ bottom <<<"$(drive rect "$1")"
  read -r first last <<<"$(viewport_rows)"
  [ "$top" -ge "$first" ] && [ "$bottom" -le "$last" ]
}
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$shots" "$work/out" "$work/cancelled"
today=$(date +%Y-%m-%d)

# A folder of many small files: Wine spends a round of system calls on each, so counting its
# size takes a moment and making a parcel of it takes seconds (long enough to cancel).
mkdir -p "$work/akta"
head -c 400000 /dev/urandom >"$work/akta.bin"
(cd "$work/akta" && split -b 200 -a 4 -d ../akta.bin plik_)
rm "$work/akta.bin"
printf 'protokół z oględzin\n' >"$work/notatka.txt"
head -c 3000 /dev/urandom >"$work/zdjecie.jpg"

# --- From Explorer's "send" verb with a folder: "…" while it is counted, then its size ---
start_kovra 3 --ctx send "$(win "$work/akta")"
check "verb opens the wizard" "Przygotuj do wysyłki – Kovra" "$(drive title)"
first_rows=$(drive rows $send_list)
first_label=$(drive text $label)
matches "folder row" '^akta\\ \| (…|390,6 KB) \| ' "$first_rows"
if [[ $first_rows == *"…"* ]]; then
  check "counting label" "1 folder  ·  0 B (liczenie…)" "$first_label"
else
  echo "note: the folder was counted before the first look"
fi
check "counted label" "1 folder  ·  390,6 KB" "$(wait_text $label '1 folder  ·  390,6 KB' 120)"
matches "counted row" '^akta\\ \| 390,6 KB \| ' "$(drive rows $send_list)"
check "default name" "Przesylka_$today" "$(drive text $name)"
check "e-mail notice" "Przesyłka zostanie podzielona na części po 20 MB. Każdą część wyślij w osobnej wiadomości." \
  "$(drive text $notice)"
layout_sound "wizard with a folder" 13
drive settext $output "$(win "$work/cancelled")" >/dev/null

# --- Cancel while the parcel is being made: nothing is left behind ---
drive settext $password "anuluj-to-haslo" settext $password_again "anuluj-to-haslo" click $next >/dev/null
check "summary shown" "Podsumowanie przesyłki – Kovra" "$(drive title)"
drive click $prepare sleep 1500 command $cancel >/dev/null
check "cancelled" "Przerwano|Przerwano.||Folder wyniku został usunięty - nic nie zostało przygotowane do wysłania." \
  "$({ wait_text $result_title 'Przerwano' 60; drive text $result_text; } | joined)"
check "the password field emptied" "" "$(drive click $done command $send_menu text $password)"
check "nothing left by the cancel" "" "$(ls -A "$work/cancelled")"
stop_kovra

# --- The first ordinary start after a start from a verb: the settings that start saved hold no
# announced version yet, so the notice of the new version comes once ---
start_kovra
check "what's new once" "Korzystasz z nowej wersji Kovra 0.7.43." "$(drive dialog | head -1)"

# --- From the menu: the checks of "Dalej →" in their order ---
drive command $send_menu >/dev/null
check "menu opens the wizard" "Przygotuj do wysyłki – Kovra" "$(drive title)"
check "empty list" "0 plików  ·  0 B" "$(drive text $label)"
check "nothing to send" "Dodaj pliki albo foldery do wysłania." "$(drive click $next text $message)"
drive clickpost $add pickfile "$(win "$work/notatka.txt")" sleep 300 >/dev/null
drive clickpost $add pickfile "$(win "$work/zdjecie.jpg")" sleep 300 >/dev/null
drive clickpost $add pickfile "$(win "$work/notatka.txt")" sleep 300 >/dev/null
check "files added once" "notatka.txt | 23 B | $(win "$work")|zdjecie.jpg | 2,9 KB | $(win "$work")" \
  "$(drive rows $send_list | joined)"
check "two files" "2 pliki  ·  3,0 KB" "$(drive text $label)"
check "message cleared by adding" "" "$(drive text $message)"
# On a small window the message line under the wizard comes into view with its message, though
# the focus goes to the name field at its top.
client=$(drive client)
drive resize 760 400 sleep 300 >/dev/null
drive settext $name "" >/dev/null
if in_view $message; then fail "the message line already shows in the small window"; fi
check "empty name" "Nazwa przesyłki musi mieć od 1 do 60 znaków.|713 shown" \
  "$(drive mouseclick $next sleep 300 text $message focus | joined)"
in_view $message || fail "the name message is not in view: $(drive rect $message) in $(viewport_rows)"
import -window root "$shots/wizard_small_message_100.png"
# At 150 % text (the larger text grows the window: it is made small again), scrolled back to the
# top first.
drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger resize 1000 560 \
  wheel 12000 sleep 300 >/dev/null
if in_view $message; then fail "the message line already shows in the small window at 150 %"; fi
drive mouseclick $next sleep 300 >/dev/null
in_view $message || fail "the name message is not in view at 150 %: $(drive rect $message) in $(viewport_rows)"
import -window root "$shots/wizard_small_message_150.png"
drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller resize $client sleep 300 >/dev/null
drive settext $name "Sprawa/12" >/dev/null
check "name characters" "Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'." \
  "$(drive click $next text $message)"
drive settext $name "Sprawa 12" >/dev/null
drive type $password "ąłab" type $password_again "ąłab" >/dev/null
check "short password" "Hasło musi mieć co najmniej 5 znaków." "$(drive click $next text $message)"
drive type $password "c" >/dev/null
check "password edit clears the message" "" "$(drive text $message)"
check "passwords differ" "Hasła się różnią." "$(drive click $next text $message)"
# "Generuj hasło" fills both fields and locks the repetition; editing the password unlocks it.
drive click $generate >/dev/null
phrase=$(drive text $password)
matches "generated passphrase" '^[^-]+(-[^-]+){5}$' "$phrase"
# Six words drawn by the program are very strong, whatever the words look like to the scorer.
check "generated passphrase's meter" "Bardzo silne" "$(drive text $strength)"
check "repetition locked" "$phrase 0" "$(drive text $password_again) $(drive enabled $password_again)"
drive type $password "x" >/dev/null
check "editing unlocks" " 1" "$(drive text $password_again) $(drive enabled $password_again)"
drive settext $password "" settext $password "Tajne-Haslo-12" settext $password_again "Tajne-Haslo-12" >/dev/null
drive click $cloud click $details type $case_ref "II K 12/25" >/dev/null
check "cloud notice" "Jeden plik bez podziału. Użyj usługi, na którą zgodziła się Twoja jednostka." "$(drive text $notice)"
layout_sound "wizard with details" 13
drive settext $output "" click $next >/dev/null
check "default output folder" "$(win "$work")" "$(drive text $output)"
drive settext $output "$(win "$work/out")" >/dev/null
summary_text=$(drive text $summary)
expected_summary="Pliki:            2 pliki – 3,0 KB
                  notatka.txt, zdjecie.jpg
Sposób wysyłki:   Chmura / link
Nazwa przesyłki:  Sprawa 12
Szyfrowanie:      AES-256-GCM, hasło: własne
Zapis do:         $(win "$work")\\DoWysylki_Sprawa 12_$today\\
Potwierdzenie:    sygnatura: II K 12/25, nadawca: —, odbiorca: —

Po kliknięciu „Przygotuj” Kovra spakuje, zaszyfruje i sprawdzi przesyłkę.
Pamiętaj: hasło przekaż innym kanałem niż pliki."
check "summary" "$expected_summary" "$summary_text"
check "prepare caption" "Przygotuj" "$(drive text $prepare)"
layout_sound "summary" 14

# --- Screenshots of both screens in the three palettes at 100 % and 150 % text ---
shoot() { import -window root "$shots/$1.png"; }
for size in 100 150; do
  for palette in light dark contrast; do
    case $palette in
      light) drive command cmd.theme_light >/dev/null ;;
      dark) drive command cmd.theme_dark >/dev/null ;;
      contrast) drive command cmd.contrast >/dev/null ;;
    esac
    drive click $summary_back sleep 300 >/dev/null
    shoot "wizard_${palette}_$size"
    layout_sound "wizard $palette $size" 13
    drive click $next sleep 300 >/dev/null
    shoot "summary_${palette}_$size"
    layout_sound "summary $palette $size" 14
    if [ "$palette" = contrast ]; then drive command cmd.contrast >/dev/null; fi
  done
  # 100, 115, 130, 150: three steps up.
  if [ "$size" = 100 ]; then drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null; fi
done
drive command cmd.theme_light command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null

# --- An output folder the parcel cannot be written to ---
refused="Do tego folderu nie da się zapisać. Wybierz inny („Zmień…”)."
drive settext $output "Z:\\proc" >/dev/null
check "unwritable folder" "$refused" "$(drive post $prepare dialog)"
drive settext $output "$(win "$work/nie_ma")" >/dev/null
check "missing folder" "$refused" "$(drive post $prepare dialog)"
check "stays on the summary" "Podsumowanie przesyłki – Kovra" "$(drive title)"

# --- "Przygotuj": the parcel, the result screen and the folder as the recipient gets it ---
drive settext $output "$(win "$work/out")" click $prepare >/dev/null
check "result" "✓ Przesyłka gotowa i sprawdzona" "$(wait_text $result_title '✓' 180)"
result=$(drive text $result_text)
check "password fields emptied" "" "$(drive text $password)"
check "copy password offered" "1" "$(drive enabled $copy_password)"
parcel="$work/out/DoWysylki_Sprawa 12_$today"
archive="$parcel/do_wyslania/Sprawa 12.kvip"
[ -f "$archive" ] || fail "no archive in $(ls -R "$work/out")"
[ -f "$parcel/do_wyslania/INSTRUKCJA_DLA_ODBIORCY.txt" ] || fail "no instruction"
[ -f "$parcel/zostaje_u_nadawcy/RAPORT_PRZESYLKI.pdf" ] || fail "no report"
KOVRA_SEND_PW="Tajne-Haslo-12" verified "parcel archive" "$archive" --password-env KOVRA_SEND_PW
digest=$(sha256sum "$archive" | cut -d' ' -f1)
check "result line 1" "Do wysłania (folder do_wyslania):   plik przesyłki + instrukcja" "$(sed -n 1p <<<"$result")"
check "full digest" "                                    $digest" "$(sed -n 3p <<<"$result")"
check "first step" "1. Wgraj cały folder do_wyslania do chmury, a link wyślij odbiorcy." "$(sed -n 7p <<<"$result")"
grep -q "Sprawa 12.kvip" "$parcel/do_wyslania/INSTRUKCJA_DLA_ODBIORCY.txt" || fail "instruction lacks the archive's name"
if grep -rq "Tajne-Haslo-12" "$parcel"; then fail "the password was written into the parcel"; fi
# The result screen's buttons: the digest and the password on the clipboard, a copy of the
# sender's report where the save dialog says, shown in Explorer.
check "digest copied" "$digest" "$(drive click result.copy_checksum clipboard)"
check "password copied" "Tajne-Haslo-12" "$(drive click $copy_password clipboard)"
mkdir -p "$work/kopia"
drive clickpost result.save_report_pdf pickfile "$(win "$work/kopia/raport")" >/dev/null
check "report copy shown" "kopia" "$(on_desktop wait ExplorerWClass 30000 title)"
on_desktop wait ExplorerWClass 1000 close >/dev/null
cmp -s "$work/kopia/raport.pdf" "$parcel/zostaje_u_nadawcy/RAPORT_PRZESYLKI.pdf" || fail "the report copy differs"
drive click $done >/dev/null
check "home after the result" "Kovra" "$(drive title)"

# --- Without a password: the summary says so and the button too ---
drive command $send_menu clickpost $add pickfile "$(win "$work/notatka.txt")" sleep 300 click $no_password >/dev/null
# Delete in the list removes the row chosen with the keyboard, as "Usuń zaznaczone" does.
drive clickpost $add pickfile "$(win "$work/zdjecie.jpg")" sleep 300 >/dev/null
check "Delete removes the chosen row" "zdjecie.jpg | 2,9 KB | $(win "$work")|1 plik  ·  2,9 KB" \
  "$(drive mouseclick $send_list keyboard home,delete rows $send_list text $label | joined)"
drive clickpost $add pickfile "$(win "$work/notatka.txt")" sleep 300 >/dev/null
check "no password fields" "0" "$(drive isshown $password)"
layout_sound "wizard without password" 13
drive settext $output "$(win "$work/out")" command 1 >/dev/null
check "plain summary line" "Szyfrowanie:      BRAK – przesyłka jawna" "$(drive text $summary | sed -n 5p)"
check "plain caption" "Przygotuj bez szyfrowania" "$(drive text $prepare)"
check "escape back to the wizard" "Przygotuj do wysyłki – Kovra" "$(drive command $escape title)"
check "escape home" "Kovra" "$(drive command $escape title)"

finish
