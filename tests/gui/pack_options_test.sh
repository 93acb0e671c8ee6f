#!/usr/bin/env bash
# The pack choices of kovra.exe under Wine and Xvfb, driven through the controls a person uses:
# every format other than the own one's default, a level, a ZIP with AES and its password, an
# own archive in parts, a self-extracting one, one with the chain-of-custody report and one that
# deletes its sources; Enter and Escape on the advanced options and Enter on the result; the
# password length field chosen whole when it gets the focus. Each archive is checked by kovra-cli, the ZIP, 7z and TAR ones also by
# 7z and bsdtar.
# Screenshots of the pack, advanced options and result screens as these flows leave them go to
# OUT_DIR: light, dark and contrast at 100 % and 150 % text, and a small window scrolled.
# Usage: pack_options_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE OUT_DIR SFX_EXE
#        (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
driver=$2 cli=$3 out=$4
mkdir -p "$out"
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers).
pack_tile=home.pack_tile pack_title=pack.files_title output=pack.output_path level_fast=pack.level_fast level_max=pack.level_maximum password_switch=pack.password_on password=pack.password
password_again=pack.repeat aes=pack.cipher_aes back=pack.back pack_button=pack.start change_options=pack.change_options own=pack.format_own zip=pack.format_zip seven_z=pack.format_7z
tar=pack.format_tar tar_gz=pack.format_tar_gz tar_bz2=pack.format_tar_bz2 tar_xz=pack.format_tar_xz tar_zst=pack.format_tar_zst one_file=advanced.one_file parts_19mb=advanced.parts_email sfx=advanced.self_extracting
delete_sources=advanced.delete_sources advanced_back=advanced.back result_title=result.heading result_text=result.text done=result.done
message_line=pack.status home_clear=home.clear_list home_list=home.files custody=advanced.custody_report custody_case=advanced.case_reference
change_place=pack.change_place other_formats=pack.format_other cipher_note=pack.cipher_note copy_result=result.copy key_file=advanced.key_file
create_key_file=advanced.create_key_file key_file_note=advanced.key_file_path home_password=home.password_on home_note=home.password_note
wine=/usr/lib/wine/wine64
desktop=kovra-pack-options-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
# The program as installed: the self-extracting stub stands beside kovra.exe.
mkdir -p "$work/program"
cp "$1" "$5" "$work/program/"
kovra=$work/program/$(basename "$1")
policy_key='HKLM\SOFTWARE\Policies\Pelgrave\Kovra'
trap 'stop_kovra; "$wine" reg delete "$policy_key" /f >/dev/null 2>&1 || true; rm -rf "$work"; leave_prefix' EXIT

mkdir -p "$work/dane/pod"
printf 'protokół oględzin\n' >"$work/dane/protokol.txt"
head -c 200000 /dev/urandom >"$work/dane/pod/zdjecie.bin"
head -c 50000 /dev/zero >"$work/dane/pod/zera.bin"
pass='Zielony-Parasol-77!'

# result_title_of: the title of the result screen once it shows (a hidden result title
# still holds the text of the result before); the message line when none comes.
result_title_of() {
  local tries
  for tries in $(seq 1 400); do
    if shows $done; then
      drive text $result_title
      return
    fi
    sleep 0.3
  done
  echo "no result screen; message line: $(drive text $message_line)"
}
# packed NAME ARCHIVE STEP...: the "Spakuj pliki" tile packs the home list, the steps choose on
# the pack screen, the output is typed over (the name proposed avoids the archives made before,
# as "dane (2).tar.gz"), "Spakuj" packs into ARCHIVE, the result screen reports it and kovra-cli
# verifies it; the result's text is left in $work/result.txt.
packed() {
  local name=$1 archive=$2
  shift 2
  drive click $pack_tile "$@" settext $output "$(win "$archive")" click $pack_button >/dev/null
  check "$name: result" "Archiwum zapisane" "$(result_title_of)"
  drive text $result_text >"$work/result.txt"
  check "$name: first line" "Archiwum: $(basename "$archive")" "$(head -n 1 "$work/result.txt")"
  if [ -n "${KOVRA_TEST_PASSWORD:-}" ]; then
    verified "$name" "$archive" --password-env KOVRA_TEST_PASSWORD
  else
    verified "$name" "$archive"
  fi
  # Enter on the result goes back to the start, as "Gotowe" does.
  check "$name: Enter is done" "Kovra" "$(drive keyboard enter waitshown $home_list 10000 title)"
}
result_line() { grep -m1 "^$1" "$work/result.txt" || true; }
# tar_listed NAME ARCHIVE: bsdtar reads every member the sources had.
tar_listed() {
  local listed
  listed=$(bsdtar -tf "$2" 2>&1 | sed 's#/$##' | sort | joined) || true
  check "$1: bsdtar" "dane|dane/pod|dane/pod/zdjecie.bin|dane/pod/zera.bin|dane/protokol.txt" "$listed"
}
# shots NAME SCREEN: the screen as it stands in the three palettes at 100 % and 150 % text, with
# no caption cut, then in a small window, where no caption may be cut either, scrolled halfway,
# where its layout must stay sound too.
shots() {
  local size palette state client
  client=$(drive client)
  for size in 100 150; do
    [ "$size" = 150 ] && drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
    for palette in light dark contrast; do
      set_palette "$palette"
      drive sleep 200 >/dev/null
      import -window root "$out/$1-$palette-text$size.png" || true
      captions_fit "$1 in $palette at $size %"
      [ "$palette" = contrast ] && drive command cmd.contrast >/dev/null
    done
    # What the viewport shows only when scrolled, as the pack screen's ciphers at 150 %.
    captions_fit "$1 at $size %, scrolled to the end" wheel -12000
    drive wheel 12000 >/dev/null
    [ "$size" = 150 ] && drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
  done
  drive command cmd.theme_light resize 700 520 >/dev/null
  captions_fit "$1 in a small window"
  captions_fit "$1 in a small window, scrolled to the end" wheel -12000
  drive wheel 12000 >/dev/null
  state=$(drive message 32849 0)
  layout_sound "$1 in a small window, scrolled" "$2" wheel $(( -120 * (((state >> 16) + 119) / 120) ))
  for palette in light dark; do
    drive command $([ $palette = light ] && echo cmd.theme_light || echo cmd.theme_dark) sleep 200 >/dev/null
    import -window root "$out/$1-$palette-small-scrolled.png" || true
  done
  drive command cmd.theme_light resize ${client% *} ${client#* } >/dev/null
}
# advanced STEP...: the steps on the advanced options screen, reached from the pack screen.
advanced() { printf '%s\n' click $change_options "$@" click $advanced_back; }

# The folder handed over at start, taken back to the home list: every pack below packs it.
start_kovra 1 "$(win "$work/dane")"
check "folder at start" "Pakowanie: 1 element" "$(drive waittext $pack_title 'Pakowanie: 1' 30000)"
check "home list" "dane\\ | $(win "$work") | folder" "$(drive click $back rows $home_list)"

# TAR on the pack screen, the compressed TARs from the advanced options.
check "tar proposed" "$(win "$work/dane.tar")" "$(drive click $pack_tile click $tar text $output)"
drive click $back >/dev/null
packed "tar" "$work/dane.tar" click $tar
check "tar format line" "Format: TAR" "$(result_line Format)"
tar_listed "tar" "$work/dane.tar"
for pair in "$tar_gz:tar.gz:TAR.GZ" "$tar_bz2:tar.bz2:TAR.BZ2" "$tar_xz:tar.xz:TAR.XZ" "$tar_zst:tar.zst:TAR.ZST"; do
  IFS=: read -r button extension label <<<"$pair"
  # shellcheck disable=SC2046
  packed "$extension" "$work/dane.$extension" $(advanced click "$button")
  check "$extension format line" "Format: $label" "$(result_line Format)"
  tar_listed "$extension" "$work/dane.$extension"
done
layout_sound "advanced options of a TAR" 5 click $pack_tile click $change_options
# Enter and Escape on the advanced options go back to the pack screen, as its back button does.
check "Enter leaves the options" "Pakowanie – Kovra" "$(drive keyboard enter waitshown $pack_button 10000 title)"
check "Escape leaves the options" "Pakowanie – Kovra" \
  "$(drive click $change_options waitshown $advanced_back 10000 keyboard escape waitshown $pack_button 10000 title)"
drive click $change_options >/dev/null
check "back without a word" "Kovra" "$(drive click $advanced_back click $back title)"

# The first pack that did not fail made packing the home screen's last action, for the next
# start too.
settings_file=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Kovra/.config' -print -quit 2>/dev/null) || true
matches "last action saved" '"last_action": *"pack"' "$(cat "$settings_file" 2>/dev/null)"

# "Inne ▾" offers the compressed TARs; the one picked with the keyboard is the format, named on
# the button, and the output name follows it.
drive click $pack_tile mouseclick $other_formats sleep 300 keys down,down,enter >/dev/null
check "other formats: chosen" "tar.bz2 ▾|Spakuj do .tar.bz2" "$(drive text $other_formats text $pack_button | joined)"
matches "other formats: output" '\.tar\.bz2$' "$(drive text $output)"
# "Zmień miejsce…" starts in the output's folder with its name; a name typed alone lands in
# that folder with the format's extension. Cancelling keeps the output as it was.
mkdir -p "$work/gdzie"
drive click $own settext $output "$(win "$work/gdzie/dane.kvip")" >/dev/null
check "change place: title" "Zapisz archiwum jako" "$(drive clickpost $change_place cancelbox)"
check "change place: cancelled" "$(win "$work/gdzie/dane.kvip")" "$(drive text $output)"
drive clickpost $change_place pickfile "inne" sleep 300 >/dev/null
check "change place: chosen" "$(win "$work/gdzie/inne.kvip")" "$(drive text $output)"
# What the chosen cipher means, under the ciphers.
check "cipher note" "Twofish: finalista konkursu na AES, bez znanych praktycznych ataków. Wolniejszy od AES (brak wsparcia procesora). Archiwum .kvip nie otworzy się w 7-Zip ani WinRAR." \
  "$(drive click $password_switch click pack.cipher_twofish text $cipher_note)"
drive click pack.cipher_two click $password_switch click $pack_button >/dev/null
check "changed place: result" "Archiwum zapisane" "$(result_title_of)"
verified "changed place" "$work/gdzie/inne.kvip"
# "Kopiuj" on the result screen puts its whole text on the clipboard.
drive text $result_text >"$work/result.txt"
drive click $copy_result clipboard >"$work/copied.txt"
check "result copied" "$(cat "$work/result.txt")" "$(cat "$work/copied.txt")"
drive click $done >/dev/null

# The home panel says what the encryption means while its password is on (ZIP is the second
# item of the format chooser, the own format the first).
drive mouseclick home.format_chooser sleep 300 keys down,down,enter >/dev/null
check "home encryption note" "|ZIP AES-256: otworzą go m.in. 7-Zip, WinRAR i PeaZip. Bez ukrycia nazw lista plików jest widoczna bez hasła." \
  "$(drive text $home_note click $home_password text $home_note | joined)"
artifacts=$out shoot_all home-encryption-note 0
drive click $home_password mouseclick home.format_chooser sleep 300 keys down,enter >/dev/null
check "home back to the own format" "KVIP (.kvip)" "$(drive text home.format_chooser)"

# A key file made by "Utwórz plik-klucz…" and one chosen with "Plik-klucz…": each archive opens
# only with its key file besides the password.
key_pack() {  # key_pack NAME ARCHIVE KEY STEP...: the steps choose the key file, then a packed own archive
  local name=$1 archive=$2 key=$3
  shift 3
  drive click $pack_tile >/dev/null
  shows $password || drive click $password_switch >/dev/null
  drive type $password "$pass" type $password_again "$pass" click $change_options "$@" >"$work/key-steps.txt"
  check "$name: note" "Plik-klucz: $(win "$key") - przechowuj go osobno od archiwum." "$(drive text $key_file_note)"
  drive click $advanced_back settext $output "$(win "$archive")" click $pack_button >/dev/null
  check "$name: result" "Archiwum zapisane" "$(result_title_of)"
  drive click $done >/dev/null
  KOVRA_TEST_PASSWORD=$pass verified "$name" "$archive" --password-env KOVRA_TEST_PASSWORD --keyfile "$(win "$key")"
  if KOVRA_TEST_PASSWORD=$pass "$wine" "$cli" verify --password-env KOVRA_TEST_PASSWORD "$(win "$archive")" \
    >/dev/null 2>&1 </dev/null; then
    fail "$name: the archive opened without its key file"
  fi
}
key_pack "made key file" "$work/z-kluczem.kvip" "$work/nowy.kvrkey" \
  clickpost $create_key_file pickfile "$(win "$work/nowy.kvrkey")" dialog
matches "made key file: told" '^Utworzono plik-klucz:' "$(cat "$work/key-steps.txt")"
[ "$(stat -c %s "$work/nowy.kvrkey" 2>/dev/null)" = 64 ] || fail "the new key file does not hold 64 bytes"
head -c 300 /dev/urandom >"$work/wlasny.klucz"
key_pack "chosen key file" "$work/z-wybranym.kvip" "$work/wlasny.klucz" \
  clickpost $key_file pickfile "$(win "$work/wlasny.klucz")"
# The length field takes a new number whole: its text is chosen when it gets the focus, from
# the keyboard (Shift+Tab from its arrow) and from the mouse alike.
drive click $pack_tile >/dev/null
shows $password || drive click $password_switch >/dev/null
check "length typed after Shift+Tab" "30" "$(drive mouseclick pack.length_down keyboard backtab typekeys 30 text pack.length)"
check "length typed after a click" "25" "$(drive mouseclick pack.length_up mouseclick pack.length typekeys 25 text pack.length)"
drive click $back >/dev/null
drive click $pack_tile click $password_switch click $back >/dev/null  # the packs below have no password

# 7z at the fastest and at the strongest level: the same data, the stronger one no larger.
packed "7z fast" "$work/dane.7z" click $seven_z click $level_fast
mv "$work/dane.7z" "$work/szybki.7z"
packed "7z max" "$work/dane.7z" click $seven_z click $level_max
check "7z format line" "Format: 7z" "$(result_line Format)"
7z t "$work/dane.7z" >"$work/7z.txt" 2>&1 || fail "7z t of the 7z: $(cat "$work/7z.txt")"
[ "$(stat -c %s "$work/dane.7z")" -le "$(stat -c %s "$work/szybki.7z")" ] ||
  fail "the maximum level made a larger 7z than the fastest"

# ZIP with a password and AES-256: only that password opens it, 7z among the readers.
export KOVRA_TEST_PASSWORD=$pass
packed "zip aes" "$work/dane.zip" click $zip click $password_switch type $password "$pass" \
  type $password_again "$pass" click $aes
check "zip encryption line" "Szyfrowanie: ZIP AES-256" "$(result_line Szyfrowanie)"
7z t -p"$pass" "$work/dane.zip" >"$work/7z.txt" 2>&1 || fail "7z t of the zip: $(cat "$work/7z.txt")"
7z l -slt -p"$pass" "$work/dane.zip" | grep -q '^Method = .*AES-256' || fail "the zip's entries are not AES-256"
if 7z t -p'inne-haslo' "$work/dane.zip" >/dev/null 2>&1; then fail "the zip opened with another password"; fi
unset KOVRA_TEST_PASSWORD

# Own archives without a password: in parts of 19 MB (a large file added on the pack screen
# makes several), self-extracting, with the custody report.
head -c 45M /dev/urandom >"$work/duzy.bin"
mkdir -p "$work/czesci"
# shellcheck disable=SC2046
drive click $pack_tile click $own click $password_switch $(advanced click $parts_19mb) \
  clickpost pack.add_files_and_folders pickfile "$(win "$work/duzy.bin")" sleep 300 \
  settext $output "$(win "$work/czesci/dzielone.kvip")" >/dev/null
check "two sources" "Pakowanie: 2 elementy" "$(drive text $pack_title)"
drive click $pack_button >/dev/null
check "parts: result" "Archiwum zapisane" "$(result_title_of)"
drive text $result_text >"$work/result.txt"
check "parts written" "dzielone.kvip.001|dzielone.kvip.002|dzielone.kvip.003" "$(ls "$work/czesci" | joined)"
check "parts: lines" "Archiwum: dzielone.kvip.001|         dzielone.kvip.002|         dzielone.kvip.003" \
  "$(head -n 3 "$work/result.txt" | joined)"
verified "parts" "$work/czesci/dzielone.kvip.001"
check "parts: done" "Kovra" "$(drive click $done title)"

# shellcheck disable=SC2046
packed "sfx" "$work/dane.exe" $(advanced click $one_file click $sfx)
check "sfx format line" "Format: Kovra" "$(result_line Format)"
[ "$(head -c 2 "$work/dane.exe")" = "MZ" ] || fail "the self-extracting archive is no program"

# shellcheck disable=SC2046
layout_sound "advanced options with the custody rows" 5 click $pack_tile click $change_options click $sfx click $custody
check "custody rows shown" "1810 1811 1812 1816" "$(drive visible | tr ' ' '\n' | grep -E '^18(1[0-6])$' | sort -n | joined | tr '|' ' ')"
check "custody note" "Raport zawiera jawny spis nazw plików i ich sum SHA-256 - przekazuj go jak dokument sprawy." "$(drive text advanced.custody_note)"
drive type $custody_case "II K 12/26" click $advanced_back settext $output "$(win "$work/dane.kvip")" >/dev/null
drive click $pack_button >/dev/null
check "custody: result" "Archiwum zapisane" "$(result_title_of)"
drive text $result_text >"$work/result.txt"
check "custody lines" "Raport łańcucha dowodowego: $(win "$work/dane.raport-utworzenia.html")|Raport łańcucha dowodowego: $(win "$work/dane.raport-utworzenia.pdf")" \
  "$(grep '^Raport łańcucha' "$work/result.txt" | joined)"
verified "custody" "$work/dane.kvip"
grep -q 'II K 12/26' "$work/dane.raport-utworzenia.html" || fail "the report lacks its case reference"
[ "$(head -c 5 "$work/dane.raport-utworzenia.pdf")" = "%PDF-" ] || fail "the PDF report is no PDF"
shots "result" 12

# The pack screen of an own archive with a password, its meter and all five ciphers (the chosen
# one with its tick), and the advanced options with the custody rows.
drive click $done click $pack_tile click $own click $password_switch type $password "$pass" \
  type $password_again "$pass" >/dev/null
check "five ciphers" "218 219 230 231 232" \
  "$(drive visible | tr ' ' '\n' | grep -E '^(218|219|230|231|232)$' | sort -n | joined | tr '|' ' ')"
shots "pack" 4
# The painted focus frame (the accent outline and bar) follows the focus from field to field at
# once, not at the next full repaint.
drive mouseclick $password sleep 300 >/dev/null
artifacts=$out shoot focus-in-password
drive keyboard tab sleep 300 >/dev/null
artifacts=$out shoot focus-tabbed-on
at_least "focus frame round the password" 100 "$(ink_pixels "$out/focus-in-password.png" $password '#21659B' '' 12)"
focus_left=$(ink_pixels "$out/focus-tabbed-on.png" $password '#21659B' '' 12)
[ "$focus_left" -lt 20 ] || fail "the focus frame stayed round the password after Tab: $focus_left pixels"
# A refused password's message goes once the repeat field is typed in.
matches "a refused repeat" '.+' "$(drive settext $password_again inne-haslo click $pack_button text $message_line)"
check "typing in the repeat clears it" "" "$(drive type $password_again x text $message_line)"
drive settext $password_again "$pass" >/dev/null
# The default cipher is 2×256; another chosen cipher must fit with its tick as well.
captions_fit "pack with 3×256 chosen" click pack.cipher_three
drive click pack.cipher_two >/dev/null
drive click $change_options >/dev/null
shots "advanced" 5
check "custody: done" "Kovra" "$(drive click $advanced_back click $password_switch click $back title)"

# Files copied in Explorer and pasted with Ctrl+V join the home list. "Delete sources" asks,
# then packs and removes what it packed.
mkdir -p "$work/usun"
printf 'do usunięcia\n' >"$work/usun/kopia.txt"
drive click $home_clear paste $home_list 1 "$(win "$work/usun/kopia.txt")" >/dev/null
check "pasted row" "kopia.txt | $(win "$work/usun") | 14 B" "$(drive rows $home_list)"
# shellcheck disable=SC2046
drive click $pack_tile $(advanced click $custody click $delete_sources) >/dev/null
check "delete question" "Po spakowaniu i sprawdzeniu archiwum pliki źródłowe zostaną usunięte (bez kosza). Kontynuować?" \
  "$(drive clickpost $pack_button answer yes)"
check "delete: result" "Archiwum zapisane" "$(result_title_of)"
drive text $result_text >"$work/result.txt"
check "deleted line" "Usunięto pliki źródłowe: 1 (po sprawdzeniu archiwum)." "$(result_line Usunięto)"
[ ! -e "$work/usun/kopia.txt" ] || fail "the source was not deleted"
verified "delete" "$work/usun/kopia.kvip"
[ ! -e "$work/usun/kopia.raport-utworzenia.html" ] || fail "a custody report without the option"
drive click $done >/dev/null

# A file dragged onto the window joins the home list. A pack that cannot write its archive (a
# folder no one may write to, even root) ends on the failure screen with the system's reason;
# "Gotowe" goes home from it.
printf 'zostaje\n' >"$work/usun/inny.txt"
check "drop" "dropped" "$(drive click $home_clear drop 1 "$(win "$work/usun/inny.txt")")"
check "dropped row" "inny.txt | $(win "$work/usun") | 8 B" "$(drive rows $home_list)"
# shellcheck disable=SC2046
drive click $pack_tile $(advanced click $delete_sources) click $zip settext $output 'Z:\sys\inny.zip' \
  click $pack_button >/dev/null
check "unwritable: title" "Nie udało się spakować" "$(result_title_of)"
matches "unwritable: reason" 'inny' "$(drive text $result_text)"
check "unwritable: home" "Kovra" "$(drive click $done title)"
[ -e "$work/usun/inny.txt" ] || fail "a failed pack lost its source"
stop_kovra

# The workstation policy set in the registry refuses a pack without a password before it
# starts, with the policy's reason on the pack screen's message line.
"$wine" reg add "$policy_key" /v RequirePassword /t REG_DWORD /d 1 /f >/dev/null 2>&1
start_kovra 1 "$(win "$work/usun")"
drive waittext $pack_title 'Pakowanie: 1' 30000 >/dev/null
shows $password && drive click $password_switch >/dev/null
matches "policy refusal" 'archiwum musi mieć hasło\.$' "$(drive click $pack_button text $message_line)"
[ ! -e "$work/usun.kvip" ] || fail "the policy let the pack through"

finish
