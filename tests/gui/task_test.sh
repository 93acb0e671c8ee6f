#!/usr/bin/env bash
# Background tasks of kovra.exe under Wine and Xvfb, driven by tests/tools/window_driver.cpp: a
# pack started from the window shows the progress screen with its line refreshed while it runs,
# a second start is refused, Cancel and Escape stop it, exactly one result comes back, and the
# close sequence asks before it cancels a running task (No keeps it, Yes ends the program once
# the task has stopped); a failed task turns the taskbar button red until the next one starts.
# On the way: the security window, the add dialog's own button with a shortcut among the chosen
# items, and the colours of the password meter's words. A task stays running while the test's
# hold file exists (the window's automation holds its job at the first report of work done), so
# the checks meet it running on any machine, fast or slow; the test removes the file to let it end.
# Usage: task_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers).
password=pack.password password_again=pack.repeat message_line=pack.status change_password=security.change_password
accept_password=security.confirm progress_title=progress.title progress_line=progress.line cancel=progress.cancel escape=2 end_program=cmd.quit about=cmd.about
result_title=result.heading result_text=result.text done=result.done home_add=home.add_files_and_folders home_list=home.files pack_tile=home.pack_tile pack_title=pack.files_title output=pack.output_path
password_switch=pack.password_on meter_text=pack.strength back=pack.back pack_button=pack.start pack_sources=pack.files zip=pack.format_zip
taskbar_state=32861  # the automation message that answers the taskbar button's state (TBPF_*)
show_password_menu=cmd.show_password
wine=/usr/lib/wine/wine64
export KOVRA_WINDOW_AUTOMATION=1
desktop=kovra-task-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
policy_key='HKLM\SOFTWARE\Policies\Pelgrave\Kovra'
trap 'stop_kovra; "$wine" reg delete "$policy_key" /f >/dev/null 2>&1 || true; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

# Incompressible data of several blocks: the hold meets the pack after its first block, with
# more to write, so a cancel still stops it.
mkdir -p "$work/dane"
head -c 24M /dev/urandom >"$work/losowe.bin"
(cd "$work/dane" && split -b 2M -a 2 -d ../losowe.bin plik_)
rm "$work/losowe.bin"
data=$(win "$work/dane")
export KOVRA_TASK_HOLD=$(win "$work/hold")
hold() { : >"$work/hold"; }      # the next task stays running
release() { rm -f "$work/hold"; }

start_kovra
# A pack from the window: the progress screen, a second start refused while it runs.
hold
check "start" "1" "$(drive task pack "$(win "$work/a.kvip")" "$data")"
check "second start refused" "0" "$(drive task pack "$(win "$work/b.kvip")" "$data")"
check "progress title" "Pakowanie" "$(drive text $progress_title)"
check "window title" "Postęp – Kovra" "$(drive title)"
lines=()
for i in 1 2 3 4 5 6; do
  lines+=("$(drive sleep 250 text $progress_line)")
done
line_re='^(Przeglądanie plików|Pakowanie|Kończenie)  ·  [0-9]+%  ·  [0-9].*/s  ·  [0-9]+ wątk'
matches "progress line" "$line_re" "${lines[5]}"
distinct=$(printf '%s\n' "${lines[@]}" | sort -u | wc -l)
[ "$distinct" -ge 2 ] || fail "progress line not refreshed: ${lines[*]}"
check "still running while held" "Postęp – Kovra" "$(drive title)"
release
check "the one result" "Archiwum zapisane" "$(drive waittext $result_title 'Archiwum zapisane' 180000)"
matches "its first line" "^Archiwum: .*a\.kvip$" "$(drive text $result_text | head -n 1)"
verified "the archive written" "$work/a.kvip"
check "taskbar button without progress after a success" "0" "$(drive message $taskbar_state 0)"
check "back home" "Kovra" "$(drive click $done title)"
# The engine takes a new task once the result was taken; Cancel stops it.
hold
check "start again" "1" "$(drive task pack "$(win "$work/b.kvip")" "$data")"
drive sleep 400 command $cancel >/dev/null
check "cancelling" "Przerywanie… 0" "$(drive text $cancel enabled $cancel | tr '\n' ' ' | sed 's/ $//')"
check "cancelled" "Przerwano|Operacja została przerwana na Twoje polecenie." \
  "$(drive waittext $result_title Przerwano 30000 text $result_text | joined)"
# A task that did not succeed turns the taskbar button red (TBPF_ERROR) until the next one starts.
check "taskbar button red after a failed task" "4" "$(drive message $taskbar_state 0)"
drive click $done >/dev/null
[ ! -e "$work/b.kvip" ] || fail "a cancelled pack left its archive"
# Escape on the progress screen cancels too. The hidden result title still holds "Przerwano"
# from the cancel before: the wait is for the result screen itself ("Gotowe" shown).
check "start for escape" "1" "$(drive task pack "$(win "$work/c.kvip")" "$data")"
matches "the next task clears the red" '^(2|8)$' "$(drive message $taskbar_state 0)"
drive sleep 400 command $escape >/dev/null
check "escape cancels" "0" "$(drive enabled $cancel)"
check "cancelled by escape" "Przerwano" "$(drive waitshown $done 30000 text $result_title)"
check "result screen after escape" "Wynik – Kovra" "$(drive title)"
drive click $done >/dev/null
[ ! -e "$work/c.kvip" ] || fail "a pack cancelled by escape left its archive"
# A task that ends while the window shows another screen (the About screen stays reachable
# from the menu) still gives its one result screen, and "Gotowe" goes home from it.
check "start before leaving" "1" "$(drive task pack "$(win "$work/e.kvip")" "$data")"
away=$(drive sleep 300 command $about title)
[ "$away" != "Postęp – Kovra" ] || fail "the About screen did not show during a task"
check "result on another screen" "Przerwano" "$(drive command $cancel waitshown $done 30000 text $result_title)"
check "home after the result" "Kovra" "$(drive click $done title)"
release

# The security window borrows the pack screen's password controls; Escape gives them back with
# the passwords as they were, accepting keeps the new ones once they pass the rule.
# Passwords shown on the pack screen are hidden again in the window, and its meter speaks of
# the password it holds; the fields stand in their painted frames.
drive screen 4 settext $password stare-haslo settext $password_again stare-haslo command $show_password_menu >/dev/null
check "passwords shown before" "0" "$(( 0x$(drive style $password) & 0x20 ))"
drive mouseclick $change_password >/dev/null
check "borrowed controls" "210 211 213 214 215 216 217 218 219 222 230 231 232 233 277 1500 1608 1609" \
  "$(drive wait KovraSecurityWindow 10000 visible | tr ' ' '\n' | sort -n | tr '\n' ' ' | sed 's/ $//')"
check "hidden in the window" "32" "$(( 0x$(drive wait KovraSecurityWindow 10000 style $password) & 0x20 ))"
check "meter in the window" "Słabe" "$(drive wait KovraSecurityWindow 10000 text $meter_text)"
shoot security-window-light
# The frame's outline (the light palette's border colour) round each field.
at_least "frame round the password" 300 "$(ink_pixels "$artifacts/security-window-light.png" $password '#D5DDE6' KovraSecurityWindow 12)"
at_least "weak word in the error colour" 8 "$(ink_pixels "$artifacts/security-window-light.png" $meter_text '#B42318' KovraSecurityWindow)"
drive wait KovraSecurityWindow 10000 settext $password nowe-haslo settext $password_again nowe-haslo command $escape >/dev/null
check "cancel restores" "stare-haslo stare-haslo Pakowanie – Kovra" \
  "$(drive sleep 300 text $password text $password_again title | tr '\n' ' ' | sed 's/ $//')"
check "hidden after the window" "32" "$(( 0x$(drive style $password) & 0x20 ))"
drive mouseclick $change_password >/dev/null
check "too short" "Hasło musi mieć co najmniej 5 znaków." \
  "$(drive wait KovraSecurityWindow 10000 settext $password abcd settext $password_again abcd command $accept_password text $message_line)"
check "fields differ" "Hasła się różnią." \
  "$(drive wait KovraSecurityWindow 10000 settext $password nowe-haslo settext $password_again inne-haslo command $accept_password text $message_line)"
drive wait KovraSecurityWindow 10000 settext $password_again nowe-haslo command $accept_password >/dev/null
check "accept keeps" "nowe-haslo" "$(drive sleep 300 text $password)"
# Accepting switched the password on; the packs below begin without one, as a person unticks it.
drive click $password_switch screen 0 >/dev/null

# An extraction cancelled with "Anuluj" takes back the folders it made: an archive of a folder
# tree opened from home's "Otwórz archiwum" tile, extracted into a folder two levels below one
# that exists, and cancelled while it writes its first file.
mkdir -p "$work/drzewo/akta/2026/skany"
cp "$work/dane/plik_00" "$work/dane/plik_01" "$work/dane/plik_02" "$work/drzewo/akta/2026/skany/"
(cd "$work/drzewo" && "$wine" "$cli" pack akta -o "$(win "$work/drzewo.kvip")" --no-password >"$work/cli.txt" 2>&1 </dev/null) ||
  fail "kovra-cli pack: $(tr -d '\r' <"$work/cli.txt")"
mkdir -p "$work/cel"
hold
drive clickpost home.open_tile pickfile "$(win "$work/drzewo.kvip")" waittext contents.archive_name drzewo 60000 sleep 500 >/dev/null
check "extraction running" "Postęp – Kovra" \
  "$(drive settext contents.target "$(win "$work/cel/nowy/rozpakowane")" click contents.extract sleep 500 title)"
drive click $cancel >/dev/null
release
check "extraction cancelled" "Przerwano" "$(drive waitshown $done 30000 text $result_title)"
told=$(drive text $result_text | joined)
shoot extraction-cancelled-100
drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
shoot extraction-cancelled-150
drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
# The folders it made and left empty are gone, the outer new one too; a file it wrote whole
# before the cancel stays, and then the window says where.
check "no empty folder left" "" "$(cd "$work/cel" && find . -mindepth 1 -type d -empty | joined)"
if [ -n "$(ls -A "$work/cel")" ]; then
  check "what is left is told" "Operacja została przerwana na Twoje polecenie.|Pliki rozpakowane do tej chwili zostały w folderze: $(win "$work/cel/nowy/rozpakowane")" "$told"
else
  check "nothing left, nothing told" "Operacja została przerwana na Twoje polecenie." "$told"
fi
drive click $done >/dev/null

# Packing as a person does it: files added through the file dialog appear in the home list with
# their sizes, the "Spakuj pliki" tile shows them on the pack screen, a click on ZIP and on
# "Spakuj" packs them, the result screen tells what was made and "Gotowe" goes back home.
mkdir -p "$work/zbior"
printf 'notatka\n' >"$work/zbior/notatka.txt"
head -c 3000 /dev/zero >"$work/zbior/zera.bin"
drive clickpost $home_add pickfile "$(win "$work/zbior/notatka.txt")" sleep 300 >/dev/null
drive clickpost $home_add pickfile "$(win "$work/zbior/zera.bin")" sleep 300 >/dev/null
check "home rows" "notatka.txt | $(win "$work/zbior") | 8 B
zera.bin | $(win "$work/zbior") | 2,9 KB" "$(drive rows $home_list)"
check "pack screen" "Pakowanie – Kovra|Pakowanie: 2 elementy|$(win "$work/zbior/zbior.kvip")" \
  "$(drive click $pack_tile title text $pack_title text $output | joined)"
check "ZIP chosen" "$(win "$work/zbior/zbior.zip")|Spakuj do .zip" \
  "$(drive click $zip text $output text $pack_button | joined)"
drive click $pack_button >/dev/null
check "zip result" "Archiwum zapisane" "$(drive waittext $result_title 'Archiwum zapisane' 120000)"
check "zip summary" "Archiwum: zbior.zip|Format: ZIP|Zawartość: 2 pliki, 0 folderów" \
  "$(drive text $result_text | head -n 3 | joined)"
matches "zip sizes" '^Rozmiar: 2,9 KB → [0-9]+ B \([0-9]+,[0-9]%\)$' "$(drive text $result_text | sed -n 4p)"
verified "zip by the window" "$work/zbior/zbior.zip"
7z t "$work/zbior/zbior.zip" >"$work/7z.txt" 2>&1 || fail "7z t: $(cat "$work/7z.txt")"
check "done goes home" "Kovra" "$(drive click $done title)"
check "the home list kept" "2" "$(drive rows $home_list | wc -l)"
# Delete removes the rows chosen with the keyboard, as "Usuń z listy" does.
check "Delete removes the chosen row" "zera.bin | $(win "$work/zbior") | 2,9 KB" \
  "$(drive mouseclick $home_list keyboard home,delete rows $home_list)"
check "pack sources cleared" "Pakowanie: 0 elementów" "$(drive text $pack_title)"
check "no source rows left" "" "$(drive text $pack_sources)"

# The add dialog's own button takes folders and files chosen together; a shortcut among them
# comes as the file it points to.
mkdir -p "$work/wybor/akta" "$work/wybor/zdjecia" "$work/gdzie-indziej"
printf 'spis\n' >"$work/wybor/spis.txt"
printf 'raport\n' >"$work/gdzie-indziej/raport.txt"
drive shortcut "$(win "$work/wybor/Raport.LNK")" "$(win "$work/gdzie-indziej/raport.txt")" >/dev/null
drive clickpost $home_add pickselected "$(win "$work/wybor")" "Dodaj zaznaczone pliki i foldery" sleep 300 >/dev/null
check "chosen together" "akta\\ | $(win "$work/wybor") | folder|raport.txt | $(win "$work/gdzie-indziej") | 7 B|spis.txt | $(win "$work/wybor") | 5 B|zdjecia\\ | $(win "$work/wybor") | folder" \
  "$(drive rows $home_list | grep -v "^zera.bin " | sort | joined)"

# The task checks the workstation policy again with the very options it packs with: a pack
# started past the window's own check (here by the automation message) is refused all the same.
# The policy is read once per start.
release
stop_kovra
"$wine" reg add "$policy_key" /v RequirePassword /t REG_DWORD /d 1 /f >/dev/null 2>&1
start_kovra
check "started past the window's check" "1" "$(drive task pack "$(win "$work/polityka.kvip")" "$data")"
matches "refused by the task" 'archiwum musi mieć hasło\.' "$(drive waitshown $done 60000 text $result_text)"
[ ! -e "$work/polityka.kvip" ] || fail "the policy let the task's pack through"
stop_kovra
"$wine" reg delete "$policy_key" /f >/dev/null 2>&1
start_kovra

# Closing with no task asks, No by default keeps the window.
drive post $end_program >/dev/null
check "end question" "Czy zakończyć Kovra?" "$(drive answer no)"
check "still open" "Kovra" "$(drive sleep 300 title)"
# Closing during a task asks first; No keeps the task, Yes cancels it and the window closes
# by itself once the task has ended, without asking whether to end.
hold
check "start before close" "1" "$(drive task pack "$(win "$work/d.kvip")" "$data")"
drive sleep 300 post $end_program >/dev/null
check "close question" "Trwa operacja. Przerwać ją i zamknąć Kovra?" "$(drive answer no)"
check "task goes on" "1" "$(drive sleep 300 enabled $cancel)"
check "closing after the cancel, nothing to report" "Trwa operacja. Przerwać ją i zamknąć Kovra?" \
  "$(drive post $end_program answer yes ending 30000)"
[ ! -e "$work/d.kvip" ] || fail "a pack cancelled by closing left its archive"
release

# A folder handed over at start opens the pack screen with it; "Wstecz" takes it to the home
# list and the tile brings it back. The checks of "Spakuj" stop at the first fault with its
# message; a good password packs an own archive that only opens with it.
mkdir -p "$work/akta/pod"
printf 'poufne\n' >"$work/akta/pismo.txt"
printf 'dalej\n' >"$work/akta/pod/notatka.txt"
"$wine" "$driver" desktop "$desktop" run "$kovra" 1 "$(win "$work/akta")" >/dev/null 2>&1
check "folder at start" "Pakowanie: 1 element|Pakowanie – Kovra" \
  "$(drive waittext $pack_title 'Pakowanie: 1' 30000 title | joined)"
check "back to the list" "Kovra|akta\\ | $(win "$work") | folder" "$(drive click $back title rows $home_list | joined)"
drive click $pack_tile click $password_switch >/dev/null
check "short password" "Hasło musi mieć co najmniej 5 znaków." "$(drive type $password abcd click $pack_button text $message_line)"
check "meter" "Minimum 5 znaków" "$(drive text $meter_text)"
shoot meter-short-light
at_least "short password's notice in the error colour" 8 "$(ink_pixels "$artifacts/meter-short-light.png" $meter_text '#B42318')"
check "passwords differ" "Hasła się różnią." \
  "$(drive type $password '-Zielony-Parasol-77!' type $password_again 'abcd-Zielony' click $pack_button text $message_line)"
check "meter of a strong password" "Bardzo silne" "$(drive text $meter_text)"
shoot meter-strong-light
at_least "strong password's word in the success colour" 8 "$(ink_pixels "$artifacts/meter-strong-light.png" $meter_text '#0F7B3F')"
check "no error colour left" 0 "$(ink_pixels "$artifacts/meter-strong-light.png" $meter_text '#B42318')"
set_palette dark
shoot meter-strong-dark
at_least "strong word in the dark palette's success colour" 8 "$(ink_pixels "$artifacts/meter-strong-dark.png" $meter_text '#78D8B3')"
set_palette light
drive type $password_again '-Parasol-77!' click $pack_button >/dev/null
check "kvip result" "Archiwum zapisane" "$(drive waittext $result_title 'Archiwum zapisane' 120000)"
check "kvip summary" "Archiwum: akta.kvip|Format: Kovra|Zawartość: 2 pliki, 2 foldery" \
  "$(drive text $result_text | head -n 3 | joined)"
KOVRA_TEST_PASSWORD='abcd-Zielony-Parasol-77!' verified "kvip with its password" "$work/akta.kvip" --password-env KOVRA_TEST_PASSWORD
if KOVRA_TEST_PASSWORD='inne-haslo-1' "$wine" "$cli" verify --password-env KOVRA_TEST_PASSWORD "$(win "$work/akta.kvip")" >/dev/null 2>&1 </dev/null; then
  fail "the archive opened with another password"
fi
check "done after the kvip" "Kovra" "$(drive click $done title)"
check "done clears the password" "" "$(drive text $password)$(drive text $password_again)"

finish
