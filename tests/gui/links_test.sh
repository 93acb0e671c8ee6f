#!/usr/bin/env bash
# The link analysis in kovra.exe under Wine and Xvfb, driven through the controls a person uses
# (tests/tools/window_driver.cpp): files added through the menu item and "Dodaj kolejny" with the
# file dialog, a duplicate named, "Sprawdź linki" analysing a text, an HTML page, an Internet
# shortcut and two PDFs in real worker processes, the queue with each file's links, the list of
# all links, a run cancelled half-way, and "Zakończ" asking before it ends the session.
# Usage: links_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls of the control catalogue (gui/screens/control_catalogue.cpp) and menu commands.
add_menu=1710 status=1702 queue=1703 add_first=1704 add_more=1705 check_links=1706 all_links=1707
end_session=1709 cancel=404
wine=/usr/lib/wine/wine64
desktop=kovra-links-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts" "$work/docs" "$work/big"

# The documents: each holds one address of its own kind; the two PDFs share theirs.
printf 'Zobacz https://txt.example/plik i nic więcej.\n' >"$work/docs/list.txt"
printf '<html><body><a href="https://html.example/a?x=1&amp;y=2">tu</a></body></html>\n' >"$work/docs/strona.html"
printf '[InternetShortcut]\r\nURL=https://url.example/skrot\r\n' >"$work/docs/skrot.url"
make_pdf() {  # make_pdf FILE: one page with a link annotation that opens an address
  python3 - "$1" <<'PY'
import sys
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
    b"<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /A << /S /URI /URI (https://pdf.example/uri) >> >>",
]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
}
make_pdf "$work/docs/a.pdf"
make_pdf "$work/docs/b.pdf"
# Large texts, so that a run lasts long enough to be cancelled.
for i in 1 2 3 4 5 6; do
  { head -c 30000000 /dev/zero | tr '\0' 'a'; printf ' https://duzy.example/%s\n' "$i"; } >"$work/big/duzy$i.txt"
done

add_by_dialog() {  # add_by_dialog COMMAND FILE: the command's file dialog, the file chosen
  drive post "$1" pickfile "$(win "$2")" >/dev/null
}

start_kovra
# The menu item with nothing selected asks for files; the queue shows the first one waiting.
add_by_dialog $add_menu "$work/docs/list.txt"
check "first file queued" "Pliki: 1 · sprawdzone: 0 · oczekujące: 1. Dodaj kolejne lub wygeneruj raport po analizie." \
  "$(drive waittext $status 'Pliki: 1' 30000)"
check "link screen" "Analiza linków – Kovra" "$(drive title)"
check "add first off, add more on, check on" "0|1|1" \
  "$(drive enabled $add_first enabled $add_more enabled $check_links | joined)"
count=1
for file in strona.html skrot.url a.pdf b.pdf; do
  add_by_dialog $add_more "$work/docs/$file"
  count=$((count + 1))
  drive waittext $status "Pliki: $count " 30000 >/dev/null
done
check "five files queued" "Pliki: 5 · sprawdzone: 0 · oczekujące: 5. Dodaj kolejne lub wygeneruj raport po analizie." \
  "$(drive waittext $status 'Pliki: 5' 30000)"
matches "waiting rows" 'Oczekuje: list\.txt.*Oczekuje: b\.pdf' "$(drive text $queue | tr -d '\r' | joined)"
# The same file again is named as a duplicate and not queued twice.
drive post $add_more >/dev/null
check "duplicate named" "Pominięto już dodane elementy: 1. Ten sam plik nie zostanie dodany drugi raz." \
  "$(drive pickfile "$(win "$work/docs/list.txt")" dialog | tr -d '\r')"
check "still five" "Pliki: 5" "$(drive text $status | cut -c1-8)"
layout_sound "queue" 1
shoot_all links-queue 1

# "Sprawdź linki" analyses every file in its own worker and lists each file's links.
drive click $check_links >/dev/null
# The driver's prefix travels in the system's code page, so a text with "·" is awaited here.
for i in $(seq 240); do [ "$(drive text $status)" = "Pliki: 5 · sprawdzone: 5 · oczekujące: 0. Dodaj kolejne lub wygeneruj raport po analizie." ] && break; sleep 0.5; done
check "all analysed" "Pliki: 5 · sprawdzone: 5 · oczekujące: 0. Dodaj kolejne lub wygeneruj raport po analizie." \
  "$(drive text $status)"
analysed=$(drive text $queue | tr -d '\r')
for target in 'https://txt\.example/plik' 'https://html\.example/a\?x=1&y=2' 'https://url\.example/skrot' \
  'https://pdf\.example/uri'; do
  matches "link $target" "^\[[^]]*\] $target$" "$(grep -m1 -E "^\[[^]]*\] $target$" <<<"$analysed" || true)"
done
matches "file rows" '^Plik: list\.txt\|	Rozmiar: [0-9]+ bajtów; modyfikacja: ' "$(grep -A1 '^Plik: list.txt' <<<"$analysed" | joined)"
check "check off when nothing waits" "0" "$(drive enabled $check_links)"
layout_sound "analysed" 1
shoot_all links-analysed 1

# The list of all links names both PDFs under their shared address.
drive click $all_links >/dev/null
all=$(drive text $queue | tr -d '\r')
check "shared address" "https://pdf.example/uri|Pliki: a.pdf, b.pdf" "$(grep -A1 '^https://pdf.example/uri$' <<<"$all" | joined)"
layout_sound "all links" 1
shoot_all links-all 1

# A run of large files cancelled half-way keeps what was analysed and leaves the rest waiting.
for i in 1 2 3 4 5 6; do
  add_by_dialog $add_more "$work/big/duzy$i.txt"
  drive waittext $status "Pliki: $((5 + i)) " 30000 >/dev/null
done
check "eleven files" "Pliki: 11" "$(drive waittext $status 'Pliki: 11' 30000 | cut -c1-9)"
drive click $check_links sleep 1500 click $cancel >/dev/null
for i in $(seq 240); do [ "$(drive title)" = "Analiza linków – Kovra" ] && break; sleep 0.5; done
check "back on the link screen" "Analiza linków – Kovra" "$(drive title)"
matches "cancelled run" '^Pliki: 11 · sprawdzone: ([5-9]|10) · oczekujące: [1-6]\.' "$(drive text $status)"
matches "large files left waiting" 'Oczekuje: duzy[0-9]\.txt' "$(drive text $queue | tr -d '\r' | joined)"

# "Zakończ" asks first: No keeps the session; Yes asks about the report, whose No ends the
# session and goes home.
drive post $end_session >/dev/null
check "end question" "Czy zakończyć sesję analizy linków?" "$(drive answer no | tr -d '\r')"
check "session kept" "Pliki: 11" "$(drive text $status | cut -c1-9)"
drive post $end_session >/dev/null
drive answer yes >/dev/null
matches "report question" '^Czy przed zakończeniem sesji wygenerować raport analizy\?' "$(drive press 7 | head -1)"
check "home after the end" "Kovra" "$(drive sleep 500 title)"
add_by_dialog $add_menu "$work/docs/skrot.url"
check "a new session" "Pliki: 1 · sprawdzone: 0" "$(drive waittext $status 'Pliki: 1' 30000 | cut -d' ' -f1-5)"
finish
