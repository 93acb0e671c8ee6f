#!/usr/bin/env bash
# Opening, extracting and verifying archives in kovra.exe under Wine and Xvfb, driven through
# the controls a person uses (tests/tools/window_driver.cpp): Ctrl+O's file dialog and a path
# given at start open a password-protected own archive through the password prompt, the
# contents screen lists it, "Rozpakuj" writes the files byte for byte and "Sprawdź archiwum…"
# finds it intact; a ZIP with AES, a .tar.zst, a split archive opened from its second part, a
# split archive with a part missing and a damaged archive take their own roads.
# Usage: open_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
open_menu=cmd.open_archive verify_menu=cmd.verify_archive prompt_title=prompt.heading prompt_detail=prompt.subject password=prompt.password prompt_message=prompt.message
prompt_back=prompt.back prompt_open=prompt.open open_tile=home.open_tile home_clear=home.clear_list home_list=home.files contents_name=contents.archive_name contents_summary=contents.summary contents_list=contents.entries target=contents.target
extract=contents.extract checksum=contents.checksum result_title=result.heading result_text=result.text show_folder=result.show_in_folder done=result.done enter=1
save_report=result.save_custody_report report_case=result.case_reference
wine=/usr/lib/wine/wine64
desktop=kovra-open-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

# The files the archives hold: a text and a folder with a binary file; the split archive's
# binary file is larger, so that it makes three parts.
make_files() {  # make_files FOLDER BYTES
  mkdir -p "$1/akta"
  printf 'zeznanie świadka\n' >"$1/notatka.txt"
  head -c "$2" /dev/urandom >"$1/akta/skan.bin"
}
make_files "$work/dane" 200000
make_files "$work/duze" 2500000
same_files() {  # same_files NAME SOURCE FOLDER: FOLDER holds SOURCE's files byte for byte
  cmp -s "$2/notatka.txt" "$3/notatka.txt" || fail "$1: notatka.txt differs or is missing"
  cmp -s "$2/akta/skan.bin" "$3/akta/skan.bin" || fail "$1: akta/skan.bin differs or is missing"
}
cli_pack() {  # cli_pack SOURCE OUTPUT [OPTION...]: kovra-cli packs the source's contents
  (cd "$1" && "$wine" "$cli" pack notatka.txt akta -o "$(win "$2")" "${@:3}" >"$work/cli.txt" 2>&1 </dev/null) ||
    { echo "kovra-cli pack failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
}
pass='Zielony-Parasol-77!' zip_pass='Inne-Haslo-Zip-42'
mkdir -p "$work/kvip" "$work/start" "$work/zip" "$work/zst" "$work/split" "$work/broken" "$work/damaged"
KOVRA_PW=$pass cli_pack "$work/dane" "$work/kvip/akta.kvip" --password-env KOVRA_PW
cp "$work/kvip/akta.kvip" "$work/start/akta.kvip"
(cd "$work/dane" && 7z a -tzip -mem=AES256 "-p$zip_pass" "$work/zip/akta.zip" notatka.txt akta >/dev/null)
tar --zstd -cf "$work/zst/akta.tar.zst" -C "$work/dane" notatka.txt akta
cli_pack "$work/duze" "$work/split/akta.kvip" --no-password --split 1MB
cp "$work/split/akta.kvip."* "$work/broken/"
rm "$work/broken/akta.kvip.002"
cli_pack "$work/dane" "$work/damaged/akta.kvip" --no-password
printf 'XXXXXXXXXXXXXXXX' | dd of="$work/damaged/akta.kvip" bs=1 seek=100000 conv=notrunc status=none
mkdir -p "$work/batch"
cp "$work/zst/akta.tar.zst" "$work/batch/b1.tar.zst"
(cd "$work/dane" && 7z a -tzip -mem=AES256 "-pTrzecie-Haslo-9" "$work/batch/b2.zip" notatka.txt >/dev/null)
printf 'to nie jest archiwum' >"$work/batch/b3.zip"

open_by_dialog() { drive post $open_menu pickfile "$(win "$1")" >/dev/null; }  # Ctrl+O, the file chosen
# The result screen's texts stay from the last result, so a new one is awaited by the screen.
on_result_screen() {
  local i
  for i in $(seq 240); do [ "$(drive title)" = "Wynik – Kovra" ] && return 0; sleep 0.5; done
  fail "no result screen"
}
extracted() {  # extracted NAME SOURCE FOLDER: "Rozpakuj" ends on its summary, the files as packed
  drive click $extract >/dev/null
  on_result_screen
  check "$1 extracted" "Rozpakowano" "$(drive text $result_title)"
  same_files "$1" "$2" "$3"
}
rows_of_dane='^akta \| folder \| [^|]* \| 
akta\\skan\.bin \| 195,3 KB \| [^|]* \| [0-9a-f]{16}…
notatka\.txt \| 18 B \| [^|]* \| [0-9a-f]{16}…$'

# Ctrl+O and the file dialog: the prompt asks for the password, an empty one and a wrong one
# are refused on the prompt itself, the right one shows the contents.
start_kovra
open_by_dialog "$work/kvip/akta.kvip"
check "prompt" "Archiwum jest zaszyfrowane|Hasło archiwum – Kovra" \
  "$(drive waittext $prompt_title 'Archiwum jest zaszyfrowane' 30000 sleep 500 title | joined)"
matches "prompt line" '^akta\.kvip  ·  Kovra ' "$(drive text $prompt_detail)"
shoot_all prompt 8
check "empty password" "Wpisz hasło." "$(drive click $prompt_open text $prompt_message)"
# The message goes once the person types again; the wrong password below starts with this x.
check "typing clears the message" "" "$(drive type $password x text $prompt_message)"
drive type $password 'zle-haslo' click $prompt_open >/dev/null  # "xzle-haslo"
check "wrong password" "Nieprawidłowe hasło." "$(drive waittext $prompt_message 'Niepraw' 60000 sleep 500)"
check "the field emptied" "" "$(drive text $password)"
drive type $password "$pass" click $prompt_open >/dev/null
check "contents" "akta.kvip|Rozpakowanie – Kovra" "$(drive waittext $contents_name 'akta' 60000 sleep 500 title | joined)"
matches "summary" '^Kovra  ·  2 pliki  ·  195,3 KB  ·  ' "$(drive text $contents_summary)"
matches "checksum" '^Suma przesyłki \(SHA-256\): [0-9A-F]{8}…[0-9A-F]{8}   [0-9a-f]{64}$' "$(drive text $checksum)"
matches "rows" "$rows_of_dane" "$(drive rows $contents_list | LC_ALL=C sort)"
check "default folder" "$(win "$work/kvip/akta")" "$(drive text $target)"
shoot_all contents 10
extracted "kvip by Ctrl+O" "$work/dane" "$work/kvip/akta"
check "summary lines" "Rozpakowano do: akta|Zawartość: 2 pliki, 1 folder, 195,3 KB" \
  "$(drive text $result_text | head -n 2 | joined)"
matches "verdict" 'Integralność potwierdzona: sumy kontrolne zgodne dla 2 plików\.' "$(drive text $result_text)"
shoot_all result 12
# "Pokaż w folderze" opens Explorer on the folder the files went to.
drive click $show_folder >/dev/null
check "shown in explorer" "akta" "$(on_desktop wait ExplorerWClass 30000 title)"
on_desktop wait ExplorerWClass 1000 close >/dev/null
check "done goes home" "Kovra" "$(drive click $done title)"

# "Sprawdź archiwum…": the password that opened the archive is tried first, so no prompt shows.
drive post $verify_menu pickfile "$(win "$work/kvip/akta.kvip")" >/dev/null
on_result_screen
check "verified" "Archiwum jest nienaruszone" "$(drive text $result_title)"
check "verification lines" "Archiwum: akta.kvip|Zawartość: 2 pliki, 1 folder, 195,3 KB" \
  "$(drive text $result_text | head -n 2 | joined)"
# The check of an own archive offers the chain-of-custody report: the case typed into its field,
# the place chosen in the save dialog; both files are written and Explorer shows their folder.
check "report offered" "1" "$(drive isshown $save_report)"
check "report case label" "Sygnatura sprawy" "$(drive text result.case_label)"
layout_sound "result with the report row" 12
mkdir -p "$work/raporty"
drive settext $report_case "II K 7/26" clickpost $save_report pickfile "$(win "$work/raporty/dowody")" >/dev/null
check "report folder shown" "raporty" "$(on_desktop wait ExplorerWClass 30000 title)"
on_desktop wait ExplorerWClass 1000 close >/dev/null
grep -q 'II K 7/26' "$work/raporty/dowody.html" || fail "the check report lacks its case reference"
[ "$(head -c 5 "$work/raporty/dowody.pdf" 2>/dev/null)" = "%PDF-" ] || fail "the check report's PDF is missing"
grep -q 'notatka.txt' "$work/raporty/dowody.html" || fail "the check report does not list the files"
drive click $done >/dev/null

# A ZIP with AES under another password: the remembered one is tried and passed over, so the
# prompt shows without a message; then the contents with its format, the files.
open_by_dialog "$work/zip/akta.zip"
matches "zip prompt" '^akta\.zip  ·  ZIP AES\|Hasło archiwum – Kovra$' \
  "$(drive waittext $prompt_detail 'akta.zip' 60000 sleep 500 title text $prompt_message | joined)"
drive type $password "$zip_pass" click $prompt_open >/dev/null
check "zip contents" "akta.zip" "$(drive waittext $contents_name 'akta' 60000 sleep 500)"
matches "zip summary" '^ZIP  ·  2 pliki  ·  195,3 KB  ·  ' "$(drive text $contents_summary)"
extracted "zip with AES" "$work/dane" "$work/zip/akta"
check "no report for a ZIP" "0" "$(drive isshown $save_report)"
drive click $done >/dev/null

# A .tar.zst opens without a prompt; "Wstecz" leaves the contents.
open_by_dialog "$work/zst/akta.tar.zst"
check "tar.zst contents" "akta.tar.zst" "$(drive waittext $contents_name 'akta' 60000 sleep 500)"
matches "tar.zst summary" '^TAR.ZST  ·  2 pliki  ·  ' "$(drive text $contents_summary)"
# "…" beside the folder: its dialog starts in the folder the proposed one would go into, so a
# name typed there is a folder beside the archive.
mkdir -p "$work/zst/wybrany"
check "folder chosen in the dialog" "$(win "$work/zst/wybrany")" \
  "$(drive clickpost contents.choose_target pickfile wybrany sleep 500 text $target)"
extracted "tar.zst" "$work/dane" "$work/zst/wybrany"
drive click $done >/dev/null

# A split archive opened from its second part; one with a part missing names that part.
open_by_dialog "$work/split/akta.kvip.002"
check "split contents" "akta.kvip.002" "$(drive waittext $contents_name 'akta' 60000 sleep 500)"
check "split default folder" "$(win "$work/split/akta")" "$(drive text $target)"
extracted "split from its second part" "$work/duze" "$work/split/akta"
drive click $done >/dev/null
open_by_dialog "$work/broken/akta.kvip.003"
on_result_screen
check "missing part" "Nie udało się otworzyć archiwum" "$(drive text $result_title)"
check "missing part line" "Archiwum jest uszkodzone: brak części nr 2 (albo część jest uszkodzona)" \
  "$(drive text $result_text | head -n 1)"
drive click $done >/dev/null

# Every end of work returns to the start screen of the mode the window is in: home, or the PDF
# protection screen in PDF mode, whether it is "Gotowe", the contents screen's "Wstecz" or Escape.
open_by_dialog "$work/zst/akta.tar.zst"
drive waittext $contents_name 'akta' 60000 sleep 500 >/dev/null
check "contents Wstecz goes home" "Kovra" "$(drive click contents.back title)"
check "PDF mode" "Szyfruj PDF – Kovra" "$(drive click pdf_protect.tile title)"
open_by_dialog "$work/zst/akta.tar.zst"
drive waittext $contents_name 'akta' 60000 sleep 500 >/dev/null
check "in PDF mode Wstecz goes to the PDF screen" "Szyfruj PDF – Kovra" "$(drive click contents.back title)"
open_by_dialog "$work/zst/akta.tar.zst"
drive waittext $contents_name 'akta' 60000 sleep 500 >/dev/null
check "in PDF mode Escape does the same" "Szyfruj PDF – Kovra" "$(drive keyboard escape sleep 500 title)"
open_by_dialog "$work/zst/akta.tar.zst"
drive waittext $contents_name 'akta' 60000 sleep 500 settext $target "$(win "$work/zst/pdf-mode")" click $extract >/dev/null
on_result_screen
check "in PDF mode Gotowe does the same" "Szyfruj PDF – Kovra" "$(drive click $done title)"
check "PDF mode left" "Kovra" "$(drive click pdf_protect.finish title)"

# A damaged archive: its contents open (the list is intact), "Rozpakuj" ends on the failure screen
# with the advice.
open_by_dialog "$work/damaged/akta.kvip"
check "damaged contents" "akta.kvip" "$(drive waittext $contents_name 'akta' 60000 sleep 500)"
drive click $extract >/dev/null
on_result_screen
check "damaged" "Nie udało się rozpakować" "$(drive text $result_title)"
matches "damaged advice" '(Spróbuj: Narzędzia → Napraw uszkodzone archiwum\.|Nie ufaj temu materiałowi\.)$' \
  "$(drive text $result_text | tail -n 1)"
layout_sound "the failure screen" 12
shoot failure-100-light
drive click $done >/dev/null

# Several archives on the home list and "Rozpakuj archiwum": each goes its own road in turn (a
# prompt left with "Wstecz" skips its archive, an unreadable one fails) and one summary follows.
drive paste $home_list 3 "$(win "$work/batch/b1.tar.zst")" "$(win "$work/batch/b2.zip")" \
  "$(win "$work/batch/b3.zip")" >/dev/null
drive click $open_tile >/dev/null
check "batch prompt" "Archiwum jest zaszyfrowane" "$(drive waittext $prompt_title 'Archiwum jest' 60000 sleep 500)"
drive click $prompt_back >/dev/null
on_result_screen
check "batch title" "Zakończono z problemami" "$(drive text $result_title)"
matches "batch lines" '^✓ b1\.tar\.zst → b1 \(2 pliki\)\|– b2\.zip: pominięto \(nie podano hasła\)\|✗ b3\.zip: .+$' \
  "$(drive text $result_text | joined)"
same_files "first of the batch" "$work/dane" "$work/batch/b1"
drive click $done >/dev/null
stop_kovra

# A path given at start, as a double click in Explorer starts kovra.exe: the prompt, Enter
# opens, Enter extracts.
start_kovra 1 "$(win "$work/start/akta.kvip")"
check "prompt at start" "Archiwum jest zaszyfrowane" "$(drive waittext $prompt_title 'Archiwum jest' 30000 sleep 500)"
drive type $password "$pass" command $enter >/dev/null
check "contents at start" "akta.kvip" "$(drive waittext $contents_name 'akta' 60000 sleep 500)"
matches "rows at start" "$rows_of_dane" "$(drive rows $contents_list | LC_ALL=C sort)"
check "Enter extracts" "Rozpakowano" "$(drive command $enter waittext $result_title 'Rozpakowano' 60000 sleep 500)"
same_files "kvip given at start" "$work/dane" "$work/start/akta"
stop_kovra

finish
