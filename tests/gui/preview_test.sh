#!/usr/bin/env bash
# The previews of kovra.exe under Wine and Xvfb, driven through the controls a person uses
# (tests/tools/window_driver.cpp): entries of an opened ZIP and of an own archive under a
# password are looked at without extracting them (a text, a picture, PDFs drawn by the preview
# worker with a stand-in PDF engine), a PDF entry goes to Windows Sandbox (a stand-in program in
# the system folder) as a marked copy, PDFs on disk are paged through from the link queue's
# "Bezpieczny podgląd PDF…" (the session's PDFs at once, a file dialog only when no PDF is at
# hand), a protected PDF asks for its password (one of the older encryption takes it typed
# in UTF-8 and tried again in PDFDocEncoding), a worker that hangs ends at
# the time limit, one that crashes ends with the failed-preview message, Cancel stops a render,
# a copy without the engine says so, and an installed copy without it is offered the module.
# An entry Windows would run as a program is opened only after a question.
# Usage: preview_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE PDFIUM_DLL ARTIFACTS
#        (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
built_kovra=$1 driver=$2 cli=$3 pdfium=$4 artifacts=$5
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
open_menu=cmd.open_archive add_menu=cmd.add_link_files status=link_queue.summary
prompt_title=prompt.heading prompt_detail=prompt.subject password=prompt.password prompt_message=prompt.message prompt_open=prompt.open
task_title=progress.title cancel=progress.cancel contents_name=contents.archive_name contents_list=contents.entries contents_preview=contents.preview
title=preview.heading info=preview.information body=preview.text back=preview.back open_with=preview.open_in_program save_as=preview.save_as previous_page=preview.previous_page next_page=preview.next_page page=preview.page_number
next_file=preview.next_file previous_file=preview.previous_file sandbox=preview.sandbox safe_preview=link_queue.pdf_preview offer_accept=100 offer_later=101
vk_home=36 vk_down=40
wine=/usr/lib/wine/wine64
desktop=kovra-preview-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

# The engine is looked for beside the program: one copy of kovra.exe has the stand-in beside it,
# the other has none. The build's own kovra.exe, which other tests use, stays without it.
mkdir -p "$work/prog" "$work/bare"
cp "$built_kovra" "$work/prog/kovra.exe"
cp "$pdfium" "$work/prog/pdfium.dll"
cp "$built_kovra" "$work/bare/kovra.exe"
kovra=$work/prog/kovra.exe

# The stand-in engine reads its orders from the document: pages, a password, a hang, a crash.
mkdir -p "$work/zip" "$work/disk"
printf 'zeznanie świadka\n' >"$work/zip/notatka.txt"
convert -size 64x48 xc:'#3366cc' "PNG24:$work/zip/obraz.png"
# The picture kinds the system's imaging component decodes, the same blue in each.
pictures=(obraz.jpg obraz.gif obraz.tif obraz.ico obraz.webp)
for picture in "${pictures[@]}"; do
  convert -size 64x48 xc:'#3366cc' -quality 100 -define webp:lossless=true "$work/zip/$picture"
done
printf 'pages=3' >"$work/zip/dokument.pdf"
printf 'pages=2 password=abc' >"$work/zip/chroniony.pdf"
# The older encryption (RC4, AES-128) keeps its password in PDFDocEncoding: "Łódka" as the bytes
# qpdf writes for it (Ł is 0x95 there, ó 0xF3), which the engine compares as they stand.
printf 'pages=2 password=\x95\xF3dka' >"$work/zip/lodka.pdf"
printf 'hang' >"$work/zip/zawieszony.pdf"
printf 'crash' >"$work/zip/awaria.pdf"
printf 'MZ' >"$work/zip/program.exe"
(cd "$work/zip" && 7z a -tzip "$work/akta.zip" notatka.txt obraz.png "${pictures[@]}" dokument.pdf chroniony.pdf \
  lodka.pdf zawieszony.pdf awaria.pdf program.exe >/dev/null)
# The same kinds of entries in an own archive under a password.
kvip_pass='Zielony-Parasol-77!'
(cd "$work/zip" && KOVRA_PW=$kvip_pass "$wine" "$cli" pack notatka.txt obraz.png dokument.pdf \
  -o "$(win "$work/akta.kvip")" --password-env KOVRA_PW >"$work/cli.txt" 2>&1 </dev/null) ||
  { echo "kovra-cli pack failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
rm -f "$work/cli.txt"
printf 'pages=12' >"$work/disk/raport.pdf"
printf 'pages=3' >"$work/disk/aneks.pdf"
printf 'pages=2 password=abc' >"$work/disk/chroniony.pdf"
printf 'crash' >"$work/disk/awaria.pdf"
# What a person counts on: looking into an archive leaves nothing behind beside it.
before=$(ls "$work")
# Windows Sandbox's program in the system folder, played by a program that ends at once: the
# staging folder stays for the watch, which waits minutes for a sandbox that never appears.
system32=$WINEPREFIX/drive_c/windows/system32
cp "$driver" "$system32/WindowsSandbox.exe"

on_contents() { check "$1" "akta.zip|Rozpakowanie – Kovra" "$(drive waittext $contents_name 'akta' 60000 title | joined)"; }
# Chooses the entry's row with the keyboard and clicks "Podgląd".
preview_row() {
  local row i steps=(key $contents_list $vk_home)
  row=$(drive rows $contents_list | grep -n "^$1 |" | cut -d: -f1)
  [ -n "$row" ] || { fail "no row for $1"; return; }
  for ((i = 1; i < row; i++)); do steps+=(key $contents_list $vk_down); done
  drive "${steps[@]}" click $contents_preview >/dev/null
}
# The preview in a small window: laid out soundly, and shot.
small_window() {
  local client
  client=$(drive client)
  drive resize 700 520 >/dev/null
  layout_sound "$1" 11
  shoot "$1"
  drive resize ${client% *} ${client#* } >/dev/null
}
# Waits for a page of the PDF preview: prints the page text.
page_shown() { drive waittext $page "Strona $1" 60000; }
# How many pixels of the screenshot have the colour: the page or picture is really painted.
# pixels_of SHOT COLOUR [FUZZ]: FUZZ per cent of difference allowed (none by default).
pixels_of() { convert "$artifacts/$1.png" -fuzz "${3:-0}%" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:; }

start_kovra
drive post $open_menu pickfile "$(win "$work/akta.zip")" >/dev/null
on_contents "contents"

# A text entry: its text in the body, its name and size on the information line.
preview_row notatka.txt
check "text entry" "notatka.txt|notatka.txt  ·  18 B|Podgląd – Kovra" "$(drive waittext $title 'notatka' 30000 text $info title | joined)"
check "text body" "zeznanie świadka" "$(drive text $body | tr -d '\r')"
check "text body in the monospace font" "1" "$(drive monospace $body)"
# A long name and size end in an ellipsis on the information line instead of being cut off.
info_style=$(drive style $info)
check "info line ends in an ellipsis" "4080" "$(printf '%x' $((0x$info_style & 0x4080)))"
layout_sound "the text preview" 11
shoot preview-text-100-light
drive click $back >/dev/null
on_contents "back from the text"

# A picture entry: painted in the page area, its size in pixels on the line.
preview_row obraz.png
check "picture entry" "obraz.png" "$(drive waittext $title 'obraz' 30000)"
matches "picture line" '^obraz\.png  ·  [0-9]+ B  ·  64×48 px$' "$(drive text $info)"
check "picture controls" "1" "$(drive isshown $back)"
shoot_all preview-image 11
[ "$(pixels_of preview-image-100-light '#3366CC')" -ge 2500 ] || fail "the picture is not painted"
small_window preview-image-small
drive click $back >/dev/null
# Each of the other kinds: its size on the line and its blue painted (a few levels of JPEG's
# rounding allowed). Wine 8's imaging component has no WebP decoder: there the preview says so
# in place of the picture, as it does for any picture the system cannot decode.
for picture in "${pictures[@]:0:4}"; do
  preview_row $picture
  check "$picture entry" "$picture" "$(drive waittext $title "$picture" 30000)"
  matches "$picture line" "^${picture//./\\.}  ·  [0-9]+(,[0-9])? K?B  ·  64×48 px\$" "$(drive text $info)"
  shoot "preview-${picture/./-}-100-light"
  [ "$(pixels_of "preview-${picture/./-}-100-light" '#3366CC' 3)" -ge 2500 ] || fail "$picture is not painted"
  drive click $back >/dev/null
done
preview_row obraz.webp
check "webp without a decoder" "obraz.webp|Nieobsługiwany albo uszkodzony obraz." \
  "$(drive waittext $title obraz.webp 30000 text $body | joined)"
shoot preview-webp-100-light
drive click $back >/dev/null

# A PDF entry: the worker draws its pages; paging inside the batch needs no new worker.
preview_row dokument.pdf
check "pdf entry" "Strona 1 z 3" "$(page_shown '1 z 3')"
check "pdf title" "dokument.pdf|Podgląd – Kovra" "$(drive text $title title | joined)"
matches "pdf line" '^Bezpieczny podgląd: strony narysowane w osobnym procesie' "$(drive text $info)"
check "first page buttons" "0|1" "$(drive enabled $previous_page enabled $next_page | joined)"
drive click $next_page click $next_page >/dev/null
check "last page" "Strona 3 z 3|1|0" "$(drive text $page enabled $previous_page enabled $next_page | joined)"
layout_sound "the pdf entry preview" 11
shoot preview-pdf-entry-100-light
# The stand-in paints page k in the colour (k, 2k, 3k).
[ "$(pixels_of preview-pdf-entry-100-light '#020406')" -ge 100000 ] || fail "page 3 is not painted"
check "entry keeps its buttons" "1|1" "$(drive enabled $open_with enabled $save_as | joined)"
drive click $back >/dev/null
on_contents "back from the pdf"

# A protected PDF: the prompt asks, a wrong password asks again, the right one shows page 1.
preview_row chroniony.pdf
check "pdf prompt" "PDF jest chroniony hasłem" "$(drive waittext $prompt_title 'PDF jest' 60000)"
matches "pdf prompt line" 'chroniony\.pdf' "$(drive text $prompt_detail)"
check "pdf prompt mask" "U+25CF" "$(drive mask $password)"
drive type $password 'zle' click $prompt_open >/dev/null
check "wrong pdf password" "Nieprawidłowe hasło." "$(drive waittext $prompt_message 'Niepraw' 60000)"
drive type $password 'abc' click $prompt_open >/dev/null
check "protected pdf" "Strona 1 z 2" "$(page_shown '1 z 2')"
drive click $back >/dev/null
# Its password typed as a person types it (UTF-8) is refused by the engine and tried again in
# PDFDocEncoding: the page shows.
preview_row lodka.pdf
check "older encryption prompt" "PDF jest chroniony hasłem" "$(drive waittext $prompt_title 'PDF jest' 60000)"
drive type $password 'Łódka' click $prompt_open >/dev/null
# The page line keeps the text of the last PDF while the render runs: its page buttons tell
# that this one's page came.
drive waitshown $next_page 60000 >/dev/null
check "password in PDFDocEncoding" "Strona 1 z 2|lodka.pdf" "$(drive text $page text $title | joined)"
drive click $next_page >/dev/null
shoot preview-pdfdoc-password-100-light
[ "$(pixels_of preview-pdfdoc-password-100-light '#010203')" -ge 100000 ] || fail "page 2 of lodka.pdf is not painted"
drive click $back >/dev/null

# Cancel during a render that would never end: back on the contents, nothing shown.
preview_row zawieszony.pdf
check "render running" "Bezpieczny podgląd PDF" "$(drive waittext $task_title 'Bezpieczny' 30000)"
drive sleep 1000 click $cancel >/dev/null
on_contents "cancelled render"

# The same worker left alone ends at the 45 s limit; a crashing one with the failed preview.
preview_row zawieszony.pdf
check "time limit" "Podgląd przekroczył limit 45 sekund." "$(drive dialog)"
on_contents "after the time limit"
preview_row awaria.pdf
# The crashed worker ends at once, without a crash dialog that would hold it until the time limit.
check "crash" "Nie ukończono podglądu: limit zasobów albo błąd dokumentu." "$(drive dialog)"
on_contents "after the crash"

# An entry Windows would run as a program: "Otwórz w programie…" asks first; No opens nothing
# and makes no copy.
preview_row program.exe
check "program entry" "program.exe" "$(drive waittext $title 'program' 30000)"
check "question before running it" \
  "„program.exe” to plik, który Windows uruchomi jako program. Z archiwum może pochodzić złośliwe oprogramowanie. Uruchomić go mimo to?" \
  "$(drive clickpost $open_with answer no)"
check "no copy made" "" "$(find "$WINEPREFIX/drive_c/users" -path '*Kovra-podglad-*' -name program.exe 2>/dev/null)"
check "the preview stays" "Podgląd – Kovra" "$(drive title)"
drive click $back >/dev/null
on_contents "back from the program"

# The own archive: the prompt takes its password, and its entries are read with the key that
# opened it; their SHA-256 from the manifest was checked on the way.
drive post $open_menu pickfile "$(win "$work/akta.kvip")" >/dev/null
check "kvip prompt" "Archiwum jest zaszyfrowane" "$(drive waittext $prompt_title 'Archiwum jest zaszyfrowane' 30000)"
drive type $password "$kvip_pass" click $prompt_open >/dev/null
check "kvip contents" "akta.kvip" "$(drive waittext $contents_name 'akta.kvip' 120000)"
preview_row notatka.txt
check "kvip text entry" "notatka.txt|notatka.txt  ·  18 B  ·  SHA-256 zgodne" "$(drive text $title text $info | joined)"
check "kvip text body" "zeznanie świadka" "$(drive text $body | tr -d '\r')"
drive click $back >/dev/null
preview_row obraz.png
matches "kvip picture" '^obraz\.png  ·  [0-9]+ B  ·  64×48 px$' "$(drive text $info)"
shoot preview-kvip-image-100-light
[ "$(pixels_of preview-kvip-image-100-light '#3366CC')" -ge 2500 ] || fail "the kvip picture is not painted"
drive click $back >/dev/null
preview_row dokument.pdf
check "kvip pdf entry" "Strona 1 z 3" "$(page_shown '1 z 3')"
check "sandbox offered" "1" "$(drive enabled $sandbox)"
layout_sound "the kvip pdf preview" 11
shoot preview-kvip-pdf-100-light
# The entry goes to the sandbox as a marked copy in a staging folder, opened there by itself.
matches "sandbox question" '^• dokument\.pdf$' "$(drive clickpost $sandbox answer yes | head -n 1)"
staging=
for _ in $(seq 60); do
  staging=$(find "$WINEPREFIX/drive_c/users" -maxdepth 6 -type d -name 'Kovra-piaskownica-*' -print -quit)
  [ -n "$staging" ] && [ -f "$staging/Kovra-piaskownica.wsb" ] && break
  sleep 0.5
done
check "staged entry" "pages=3" "$(cat "$staging/dokument.pdf" 2>/dev/null)"
grep -qF '<Command>explorer.exe &quot;C:\Users\WDAGUtilityAccount\Desktop\Podejrzane\dokument.pdf&quot;</Command>' \
  "$staging/Kovra-piaskownica.wsb" 2>/dev/null || fail "the sandbox configuration does not open the entry"
check "preview stays" "Strona 1 z 3" "$(drive text $page)"
drive click $back >/dev/null
# The watch still waits for a sandbox: the window's end stops it rather than waiting for it, and
# leaves the staging folder, which an open sandbox may still read, to a later start's sweep.
check "the program ends while the watch waits" "ended" "$(drive closeexit 30000)"
check "staging kept at the end" "pages=3" "$(cat "$staging/dokument.pdf" 2>/dev/null)"
rm -f "$system32/WindowsSandbox.exe"

# The verb's file is analysed first; the link queue follows when that is done.
on_link_queue() {
  local i
  for i in $(seq 120); do [ "$(drive title)" = "Analiza linków – Kovra" ] && return 0; sleep 0.5; done
  fail "no link queue"
}
# "Bezpieczny podgląd PDF…" with no file in the session, on the home list or on the PDF
# protection screen asks which PDFs to show; cancelled, it shows nothing.
start_kovra
check "picker without files at hand" "Wybierz pliki PDF do bezpiecznego podglądu" \
  "$(drive screen 1 clickpost $safe_preview cancelbox)"
check "nothing previewed" "Analiza linków – Kovra" "$(drive sleep 500 title)"
drive post $safe_preview pickfile "$(win "$work/disk/aneks.pdf")" >/dev/null
check "chosen pdf" "Strona 1 z 3" "$(page_shown '1 z 3')"
drive click $back >/dev/null
stop_kovra

# PDFs on disk from the link queue: the session's PDFs are shown without asking, its text file
# passed over; two files, paging beyond the first batch of ten.
start_kovra 3 --ctx inspect-links "$(win "$work/disk/raport.pdf")"
on_link_queue
for file in "$work/zip/notatka.txt" "$work/disk/aneks.pdf"; do
  drive post $add_menu pickfile "$(win "$file")" >/dev/null
done
check "session of three" "Pliki: 3" "$(drive waittext $status 'Pliki: 3' 30000 | cut -c1-8)"
drive clickpost $safe_preview >/dev/null
check "disk pdf" "Strona 1 z 12" "$(page_shown '1 z 12')"
check "no file dialog" "" "$(on_desktop toplevels | grep '^#32770' || true)"
matches "two files" '^Plik 1 z 2  ·  Bezpieczny podgląd' "$(drive text $info)"
check "file buttons" "0|1" "$(drive enabled $previous_file enabled $next_file | joined)"
# No Windows Sandbox here: its button stays disabled.
check "no sandbox to hand over to" "0" "$(drive enabled $sandbox)"
for _ in $(seq 9); do drive click $next_page >/dev/null; done
check "page 10" "Strona 10 z 12" "$(drive text $page)"
drive click $next_page >/dev/null
check "page 11 from a new batch" "Strona 11 z 12" "$(page_shown '11 z 12')"
shoot_all preview-pdf 11
small_window preview-pdf-small
drive click $next_file >/dev/null
check "second file" "Strona 1 z 3|aneks.pdf" "$(page_shown '1 z 3' | joined)|$(drive text $title | sed 's/.*\\//')"
drive click $back >/dev/null
check "back to the queue" "Analiza linków – Kovra" "$(drive title)"
stop_kovra

# A worker that crashes on the next file: after its message the file before comes back with
# the list it is left in, its password asked again under its own name; the page's heading
# names the file by its path.
start_kovra 3 --ctx inspect-links "$(win "$work/disk/chroniony.pdf")"
on_link_queue
drive post $add_menu pickfile "$(win "$work/disk/awaria.pdf")" >/dev/null
check "session of two" "Pliki: 2" "$(drive waittext $status 'Pliki: 2' 30000 | cut -c1-8)"
drive clickpost $safe_preview >/dev/null
check "disk pdf prompt" "PDF jest chroniony hasłem" "$(drive waittext $prompt_title 'PDF jest' 60000)"
drive type $password 'abc' click $prompt_open >/dev/null
check "protected disk pdf" "Strona 1 z 2|$(win "$work/disk/chroniony.pdf")" "$(page_shown '1 z 2')|$(drive text $title)"
drive clickpost $next_file >/dev/null
check "crash of the next file" "Nie ukończono podglądu: limit zasobów albo błąd dokumentu." "$(drive dialog)"
check "the file before asks again" "PDF jest chroniony hasłem" "$(drive waittext $prompt_title 'PDF jest' 60000)"
matches "named again" 'Plik „chroniony\.pdf” jest chroniony hasłem' "$(drive text $prompt_detail)"
drive type $password 'abc' click $prompt_open >/dev/null
# The page and information lines keep the crashed file's texts while the render runs (this file
# has as many pages): the information line without "Plik 1 z 2" tells that it came.
matches "alone on the list" '^Bezpieczny podgląd' "$(drive waittext $info 'Bezpieczny' 60000)"
check "back on the file before" "Strona 1 z 2" "$(page_shown '1 z 2')"
drive click $back >/dev/null
check "back to the queue after the crash" "Analiza linków – Kovra" "$(drive title)"
# Its password refused this time: the crashing file is all that is left, and after its message
# no file is: the preview ends on the link queue it came from.
drive clickpost $safe_preview >/dev/null
check "prompt once more" "PDF jest chroniony hasłem" "$(drive waittext $prompt_title 'PDF jest' 60000)"
drive clickpost prompt.back >/dev/null
check "crash of the file left" "Nie ukończono podglądu: limit zasobów albo błąd dokumentu." "$(drive dialog)"
check "no file left" "Analiza linków – Kovra" "$(drive sleep 1000 title)"
stop_kovra

# Without the engine: the preview from the queue says what is missing, and a PDF entry gets
# the default program's hint instead of pages.
kovra=$work/bare/kovra.exe
start_kovra 3 --ctx inspect-links "$(win "$work/disk/raport.pdf")"
on_link_queue
drive post $safe_preview >/dev/null
check "no engine" "Brak modułu podglądu PDF (pdfium.dll) obok programu. Zainstaluj Kovra ponownie." "$(drive dialog)"
drive post $open_menu pickfile "$(win "$work/akta.zip")" >/dev/null
on_contents "contents without the engine"
preview_row dokument.pdf
check "pdf entry without the engine" "dokument.pdf" "$(drive waittext $title 'dokument' 30000)"
matches "default program hint" '^Ten typ pliku otworzy domyślny program' "$(drive text $body)"
stop_kovra

# The same copy installed for this user is offered the module instead of the message: at its
# start, and when a PDF preview is asked for. "Nie teraz" leaves the window where it was.
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{7B2D41C6-3A9E-4F15-B8D0-52C6E9A1F374}_is1'
"$wine" reg add "$entry" /v InstallLocation /d "$(win "$work/bare")" /f >/dev/null 2>&1
offer_shown() {  # offer_shown NAME: the offer's task dialog is up
  for _ in $(seq 60); do on_desktop toplevels | grep -q $'^#32770\tDokończenie aktualizacji Kovra$' && break; sleep 0.5; done
  check "$1" "1" "$(on_desktop toplevels | grep -c $'^#32770\tDokończenie aktualizacji Kovra$')"
}
no_box_follows() {  # no_box_follows NAME
  if drive sleep 1500 >/dev/null && on_desktop toplevels | grep -q '^#32770'; then fail "a box follows $1"; fi
}
offer_text='^Kovra [0-9.]+ ma nowy moduł bezpiecznego podglądu PDF\.$'
start_kovra
offer_shown "offer at start"
shoot_all preview-module-offer 0
# The licence link writes the full note into the temporary folder and opens it; the offer stays.
drive link licencja >/dev/null
licence=
for _ in $(seq 60); do
  licence=$(find "$WINEPREFIX/drive_c/users" -maxdepth 6 -name 'Kovra-PDFium-licencja.txt' -print -quit)
  [ -n "$licence" ] && [ -s "$licence" ] && break
  sleep 0.5
done
[ -n "$licence" ] && grep -q 'PDFium' "$licence" || fail "the licence link wrote no note"
rm -f "$licence"
drive link licencja >/dev/null
for _ in $(seq 60); do [ -s "$licence" ] && break; sleep 0.5; done
[ -s "$licence" ] || fail "a second link click wrote no note"
offer_shown "offer stays after the link"
matches "start offer" "$offer_text" "$(drive press $offer_later)"
no_box_follows "the offer declined at start"
check "home after the offer" "Kovra" "$(drive title)"
stop_kovra

start_kovra 3 --ctx inspect-links "$(win "$work/disk/raport.pdf")"
on_link_queue
drive post $safe_preview >/dev/null
offer_shown "offer title"
matches "module offer" "$offer_text" "$(drive press $offer_later)"
no_box_follows "the declined offer"
check "back on the queue" "Analiza linków – Kovra" "$(drive title)"
# Accepted: the installer role starts for this version and, with no update host to reach, ends
# without installing; the window says so and goes on.
drive post $safe_preview >/dev/null
offer_shown "offer again"
matches "accepted offer" "$offer_text" "$(drive press $offer_accept)"
matches "report question before installing" '^Czy przed zamknięciem Kovra wygenerować raport analizy\?' \
  "$(drive answer no | head -n 1)"
matches "installer ended" '^Nie zaktualizowano Kovra: ' "$(drive dialog)"
check "window goes on" "Kovra" "$(drive sleep 500 title)"
stop_kovra

check "nothing extracted" "$before" "$(ls "$work")"
finish
