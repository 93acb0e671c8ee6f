#!/usr/bin/env bash
# The link analysis in kovra.exe under Wine and Xvfb, driven through the controls a person uses
# (tests/tools/window_driver.cpp): files added through the menu item and "Dodaj kolejny" with the
# file dialog, a duplicate named, "Sprawdź linki" analysing a text, an HTML page, an Internet
# shortcut and two PDFs in real worker processes, the queue with each file's links, the list of
# all links, the report page saved and read in Chromium, its case form filled in and submitted
# from Chromium for the report PDF, the form posted to the report server the page names and a
# newer page stopping the older one's server, a run cancelled
# half-way, "Zakończ"
# asking before it ends the session and whether to save the report first, a password-protected
# PDF analysed after its password was asked (a wrong one first), closing the program with a
# session, and the Explorer verb that analyses a file at start.
# Usage: links_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
add_menu=cmd.add_link_files status=link_queue.summary queue=link_queue.queue add_first=link_queue.add_file add_more=link_queue.add_another check_links=link_queue.check all_links=link_queue.show_all
end_session=link_queue.finish cancel=progress.cancel report=link_queue.report home_check=home.links_tile links_tile=home.link_analysis_tile exit_menu=cmd.quit
prompt_detail=prompt.subject prompt_password=prompt.password prompt_message=prompt.message prompt_back=prompt.back prompt_open=prompt.open
wine=/usr/lib/wine/wine64
desktop=kovra-links-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts" "$work/docs" "$work/big" "$work/out"

# The documents: each holds one address of its own kind; the two PDFs share theirs.
printf 'Zobacz https://txt.example/plik i nic więcej.\n' >"$work/docs/list.txt"
printf '<html><body><a href="https://html.example/a?x=1&amp;y=2">tu</a></body></html>\n' >"$work/docs/strona.html"
printf '[InternetShortcut]\r\nURL=https://url.example/skrot\r\n' >"$work/docs/skrot.url"
make_pdf() { python3 "$(dirname "$0")/../tools/make_link_pdf.py" "$1" https://pdf.example/uri; }
make_pdf "$work/docs/a.pdf"
make_pdf "$work/docs/b.pdf"
qpdf --encrypt tajne-haslo wlasciciel 256 -- "$work/docs/a.pdf" "$work/docs/zamkniety.pdf"
# Large texts, so that a run lasts long enough to be cancelled.
for i in 1 2 3 4 5 6; do
  { head -c 30000000 /dev/zero | tr '\0' 'a'; printf ' https://duzy.example/%s\n' "$i"; } >"$work/big/duzy$i.txt"
done

# post_case_form URL: the case form posted as the saved page posts it; prints the status, the
# type and "%PDF-" for a PDF or the text of an error answer, "refused" when nothing listens, or
# "closed" when the connection was dropped unanswered.
post_case_form() {
  python3 - "$1" <<'PY'
import http.client, sys, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
body = urllib.parse.urlencode({"title": "Sprawa 7/26", "notes": "Notatka\nz dwóch linii", "action": "pdf"})
try:
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    connection.request("POST", url.path, body, {"Origin": "null", "Content-Type": "application/x-www-form-urlencoded"})
    answer = connection.getresponse()
    data = answer.read()
except ConnectionRefusedError:
    print("refused")
    sys.exit()
except (http.client.RemoteDisconnected, ConnectionResetError):
    # A server going away with its program may still take the connection into its backlog and
    # then drop it unanswered.
    print("closed")
    sys.exit()
text = "%PDF-" if data.startswith(b"%PDF-") else data.decode().replace("\n", "|")
print(answer.status, answer.getheader("Content-Type"), text)
PY
}
page_endpoint() { grep -o -m1 'action="http://127\.0\.0\.1:[0-9]*/[0-9a-f]*"' "$1" | sed 's/^action="//; s/"$//'; }
# Every post of a good case form gets the composed PDF: the prefix holds the report fonts.
pdf_answer='^200 application/pdf %PDF-$'

add_by_dialog() {  # add_by_dialog COMMAND FILE: the command's file dialog, the file chosen
  drive post "$1" pickfile "$(win "$2")" >/dev/null
}

start_kovra
# The home screen's way in follows the session: without files there is nothing to check.
check "home check and tile off" "0|0" "$(drive enabled $home_check enabled $links_tile | joined)"
# The menu item with nothing selected asks for files; the queue shows the first one waiting.
add_by_dialog $add_menu "$work/docs/list.txt"
check "first file queued" "Pliki: 1 · sprawdzone: 0 · oczekujące: 1. Dodaj kolejne lub wygeneruj raport po analizie." \
  "$(drive waittext $status 'Pliki: 1' 30000)"
check "link screen" "Analiza linków – Kovra" "$(drive title)"
check "add first off, add more on, check on, report off" "0|1|1|0" \
  "$(drive enabled $add_first enabled $add_more enabled $check_links enabled $report | joined)"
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

# With nothing waiting the report is offered; the page saved holds every file and Chromium
# shows its counters from the embedded records.
check "report on" "1" "$(drive enabled $report)"
drive post $report pickfile "$(win "$work/out/raport.html")" >/dev/null
for i in $(seq 60); do [ -s "$work/out/raport.html" ] && break; sleep 0.5; done
page=$(chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium" --dump-dom \
  "$work/out/raport.html" 2>/dev/null || true)
check "report counters" '<b id="count-files">5</b>|<b id="count-links">5</b>' \
  "$(grep -o '<b id="count-\(files\|links\)">[0-9]*</b>' <<<"$page" | joined)"
matches "report addresses" 'https://url\.example/skrot' "$page"

# The page posts its case form to a report server of its own on the loopback address; saving a
# newer page stops the older page's server.
first_url=$(page_endpoint "$work/out/raport.html")
matches "page endpoint" '^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{48}$' "$first_url"
first_answer=$(post_case_form "$first_url")
matches "first page answers" "$pdf_answer" "$first_answer"
echo "report server's answer: $first_answer"

# A person's browser: Chromium opens the saved page, the case title is typed into its form and
# "Pobierz raport PDF" clicked; the report server answers with a sound PDF named as the page
# promises, holding the typed title and every link found.
case_title="Sprawa ŁÓDŹ 7/26"
mkdir -p "$work/downloads"
form_pdf=$(python3 "$(dirname "$0")/report_form_chromium.py" "$work/out/raport.html" "$case_title" \
  "$work/downloads" "$artifacts/links-report-form.png") || fail "the form was not submitted from Chromium"
check "downloaded report" "Kovra-raport-linkow.pdf" "$(basename "${form_pdf:-none}")"
qpdf --check "$form_pdf" >"$work/qpdf.txt" 2>&1 || fail "qpdf finds the report faulty: $(tail -n 3 "$work/qpdf.txt")"
form_text=$(pdftotext -enc UTF-8 "$form_pdf" -) || fail "pdftotext cannot read the report"
pdftoppm -png -r 60 -f 1 -l 1 "$form_pdf" "$artifacts/links-report-form-pdf" || fail "pdftoppm cannot draw the report"
matches "typed title in the PDF" "$case_title" "$form_text"
for target in 'https://txt.example/plik' 'https://html.example/a?x=1&y=2' 'https://url.example/skrot' \
  'https://pdf.example/uri'; do
  grep -qF "$target" <<<"$form_text" || fail "the PDF lacks $target"
done
drive post $report pickfile "$(win "$work/out/raport2.html")" >/dev/null
for i in $(seq 60); do [ -s "$work/out/raport2.html" ] && break; sleep 0.5; done
second_url=$(page_endpoint "$work/out/raport2.html")
matches "second endpoint" '^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{48}$' "$second_url"
[ "$second_url" != "$first_url" ] || fail "the second page reuses the first endpoint"
matches "second page answers" "$pdf_answer" "$(post_case_form "$second_url")"
for i in $(seq 20); do [ "$(post_case_form "$first_url")" = refused ] && break; sleep 0.25; done
check "first server stopped" "refused" "$(post_case_form "$first_url")"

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

check "report off while files wait" "0" "$(drive enabled $report)"

# "Zakończ" asks first: No keeps the session; after Yes it asks whether to save the report, and
# Cancel keeps the session too; No ends it without a report and goes home.
drive post $end_session >/dev/null
check "end question" "Czy zakończyć sesję analizy linków?" "$(drive answer no | tr -d '\r')"
check "session kept" "Pliki: 11" "$(drive text $status | cut -c1-9)"
drive post $end_session >/dev/null
drive answer yes >/dev/null
check "save question" "Czy przed zakończeniem sesji wygenerować raport analizy?|Tak — zapisz raport. Nie — zakończ bez raportu. Anuluj — wróć do analizy." \
  "$(drive answer cancel | tr -d '\r' | joined)"
check "session kept after cancel" "Pliki: 11" "$(drive text $status | cut -c1-9)"
drive post $end_session >/dev/null
drive answer yes >/dev/null
drive answer no >/dev/null
check "home after the end" "Kovra" "$(drive sleep 500 title)"
check "home check off again" "0|0" "$(drive enabled $home_check enabled $links_tile | joined)"
# The saved page says its button works while the program is open, for an hour and until the
# next report: the end of the session leaves its server running.
matches "server outlives the session" "$pdf_answer" "$(post_case_form "$second_url")"

# A password-protected PDF: the prompt asks for it, an empty and a wrong password are refused,
# the right one reaches the worker and the links are read from the decrypted document.
add_by_dialog $add_menu "$work/docs/zamkniety.pdf"
drive waittext $status 'Pliki: 1' 30000 >/dev/null
drive click $check_links >/dev/null
password_prompt() {  # waits for the prompt after an analysis
  local i
  for i in $(seq 120); do [ "$(drive title)" = "Hasło dokumentu PDF – Kovra" ] && return 0; sleep 0.5; done
  fail "no password prompt"
}
password_prompt
matches "prompt names the file" '^Plik „.*zamkniety\.pdf” jest chroniony hasłem\. Wpisz hasło, aby sprawdzić odnośniki' \
  "$(drive text $prompt_detail)"
check "no message yet" "" "$(drive text $prompt_message)"
layout_sound "password prompt" 8
shoot_all links-password 8
drive click $prompt_open >/dev/null
check "empty password" "Wpisz hasło." "$(drive text $prompt_message)"
drive type $prompt_password "zle-haslo" click $prompt_open >/dev/null
password_prompt
check "wrong password" "Nieprawidłowe hasło." "$(drive waittext $prompt_message 'Nie' 30000)"
check "password field emptied" "" "$(drive text $prompt_password)"
drive type $prompt_password "tajne-haslo" click $prompt_open >/dev/null
for i in $(seq 120); do [ "$(drive title)" = "Analiza linków – Kovra" ] && break; sleep 0.5; done
check "analysed with the password" "Pliki: 1 · sprawdzone: 1" "$(drive text $status | cut -d' ' -f1-5)"
unlocked=$(drive text $queue | tr -d '\r')
matches "decrypted link" '\] https://pdf\.example/uri' "$unlocked"
matches "decryption note" 'Dokument chroniony hasłem - sprawdzony po odszyfrowaniu w pamięci; plik bez zmian\.' "$unlocked"

# Closing the program with a session asks both questions; Cancel keeps it open, No closes it.
drive post $exit_menu >/dev/null
check "close question" "Czy zakończyć Kovra?" "$(drive answer yes | tr -d '\r')"
matches "save before closing" '^Czy przed zamknięciem Kovra wygenerować raport analizy\?' "$(drive answer cancel | tr -d '\r' | joined)"
check "still open" "Analiza linków – Kovra" "$(drive sleep 300 title)"
drive post $exit_menu >/dev/null
drive answer yes >/dev/null
drive answer no >/dev/null
closed=0
for i in $(seq 40); do
  if ! on_desktop wait KovraMainWindow 0 >/dev/null 2>&1; then closed=1; break; fi
  sleep 0.25
done
check "closed" "1" "$closed"
# The window goes first; the process, and with it the server's thread, ends a moment later.
answer=""
for i in $(seq 60); do
  answer=$(post_case_form "$second_url")
  [ "$answer" = refused ] && break
  sleep 0.5
done
check "server gone with the program" "refused" "$answer"

# The Explorer verb queues its file and analyses it at once.
start_kovra 3 --ctx inspect-links "$(win "$work/docs/skrot.url")"
for i in $(seq 120); do [[ "$(drive text $status 2>/dev/null)" == "Pliki: 1 · sprawdzone: 1"* ]] && break; sleep 0.5; done
check "verb analysed" "Pliki: 1 · sprawdzone: 1" "$(drive text $status | cut -d' ' -f1-5)"
matches "verb link" '\] https://url\.example/skrot' "$(drive text $queue | tr -d '\r')"
check "verb home check on" "1" "$(drive enabled $home_check)"
finish
