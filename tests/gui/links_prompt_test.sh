#!/usr/bin/env bash
# The link screen's prompt and its switches in kovra.exe under Wine and Xvfb, driven through the
# controls a person uses (tests/tools/window_driver.cpp): "Sprawdź linki w pliku…" in the
# Narzędzia menu is greyed until there is something to check and, chosen with the keyboard,
# analyses the session; the password question for a protected PDF shows no key file and no vault
# option, while an archive's question still does; "Otwórz w piaskownicy Windows…" and the line
# under it follow whether Windows Sandbox is installed, and the button takes the session's files
# or, with none at hand, asks for them.
# Usage: links_prompt_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
add_menu=cmd.add_link_files check_menu=cmd.check_links_in_file open_menu=cmd.open_archive status=link_queue.summary queue=link_queue.queue sandbox=link_queue.sandbox sandbox_line=link_queue.sandbox_status
home_check=home.links_tile prompt_password=prompt.password prompt_open=prompt.open prompt_back=prompt.back key_file=prompt.key_file key_file_label=prompt.key_file_path remember=prompt.remember
wine=/usr/lib/wine/wine64
desktop=kovra-links-prompt-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts" "$work/docs"

python3 "$(dirname "$0")/../tools/make_link_pdf.py" "$work/docs/a.pdf" https://pdf.example/uri
qpdf --encrypt tajne-haslo wlasciciel 256 -- "$work/docs/a.pdf" "$work/docs/zamkniety.pdf"
printf 'akta\n' >"$work/notatka.txt"
(cd "$work" && 7z a -tzip -mem=AES256 -pHaslo-Zip-42 "$work/docs/akta.zip" notatka.txt >/dev/null)
fake_sandbox=$WINEPREFIX/drive_c/windows/system32/WindowsSandbox.exe

until_title() {  # until_title TITLE: waits up to a minute for the window's title
  local i
  for i in $(seq 120); do [ "$(drive title)" = "$1" ] && return 0; sleep 0.5; done
  fail "no window titled [$1], it is [$(drive title)]"
}

start_kovra
# Without files there is nothing to check: the menu item is greyed like the home button.
check "menu item greyed on an empty home" "0|0" "$(drive menuitem $check_menu enabled $home_check | joined)"
# Without Windows Sandbox the queue's button is off and its line says how to turn the feature on.
check "sandbox button off without the sandbox" "0" "$(drive screen 1 enabled $sandbox)"
matches "sandbox line without the sandbox" '^Piaskownica Windows: nie jest włączona na tym komputerze\.' \
  "$(drive text $sandbox_line)"
drive screen 0 >/dev/null

# With the sandbox's program in the system folder and no file at hand, the button asks for files.
: >"$fake_sandbox"
check "sandbox asks without files" "Wybierz pliki do otwarcia w piaskownicy Windows" \
  "$(drive screen 1 clickpost $sandbox cancelbox)"
drive screen 0 >/dev/null

# Queuing a file turns the menu item on, and the sandbox line says the sandbox is ready.
drive post $add_menu pickfile "$(win "$work/docs/zamkniety.pdf")" >/dev/null
check "file queued" "Pliki: 1" "$(drive waittext $status 'Pliki: 1' 30000 | cut -c1-8)"
check "menu item follows the session" "1" "$(drive menuitem $check_menu)"
check "sandbox button on" "1" "$(drive enabled $sandbox)"
matches "sandbox line ready" '^Piaskownica Windows: włączona i gotowa\.' "$(drive text $sandbox_line)"
layout_sound "queue with the sandbox" 1

# The button takes the session's file without asking and names it in its question; No starts
# nothing.
drive clickpost $sandbox >/dev/null
question=$(drive answer no | tr -d '\r' | joined)
check "sandbox question names the session's file" "• zamkniety.pdf" "$(cut -d'|' -f1 <<<"$question")"
matches "sandbox question" 'Uruchomić piaskownicę\?$' "$question"
check "still on the queue" "Analiza linków – Kovra" "$(drive sleep 300 title)"

# "Sprawdź linki w pliku…" chosen with the keyboard: Alt+N, five items down (the separator is
# skipped), Enter. The protected PDF stops at its password question.
check "Alt+N" "menu" "$(drive altkey n)"
drive keys down,down,down,down,down,enter >/dev/null
until_title "Hasło dokumentu PDF – Kovra"
for id in $key_file $key_file_label $remember; do
  shows $id && fail "the PDF question shows control $id"
done
for id in $prompt_password $prompt_open $prompt_back; do
  shows $id || fail "the PDF question lacks control $id"
done
layout_sound "PDF password question" 8
shoot_all links-prompt-pdf 8
drive type $prompt_password "tajne-haslo" click $prompt_open >/dev/null
until_title "Analiza linków – Kovra"
check "analysed with the password" "Pliki: 1 · sprawdzone: 1" "$(drive text $status | cut -d' ' -f1-5)"
matches "decrypted link" '\] https://pdf\.example/uri' "$(drive text $queue | tr -d '\r')"

# An archive's question, asked after the PDF's, still offers the key file and the vault.
drive post $open_menu pickfile "$(win "$work/docs/akta.zip")" >/dev/null
until_title "Hasło archiwum – Kovra"
for id in $key_file $key_file_label $remember; do
  shows $id || fail "the archive question lacks control $id"
done
layout_sound "archive password question" 8
shoot links-prompt-archive
drive click $prompt_back >/dev/null

# Without the sandbox again, the next look at the queue turns the button off.
rm -f "$fake_sandbox"
check "sandbox button off again" "0" "$(drive screen 0 screen 1 enabled $sandbox)"
finish
