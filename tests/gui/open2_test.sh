#!/usr/bin/env bash
# The vault's part in opening archives, in kovra.exe under Wine and Xvfb, driven through the
# controls a person uses (tests/tools/window_driver.cpp): a password kept in the unlocked vault
# opens its archive without the prompt; the prompt's "Zapamiętaj w sejfie haseł" stores the typed
# password in the vault, and a later start opens that archive from the vault; several archives
# typed into the file dialog of "Sprawdź archiwum…" are checked as one batch; the unlocked vault
# locks itself after a period without input (shortened for the test), and input keeps it open.
# Usage: open2_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
open_menu=cmd.open_archive verify_menu=cmd.verify_archive vault_menu=cmd.vault
prompt_title=prompt.heading prompt_detail=prompt.subject password=prompt.password prompt_back=prompt.back prompt_open=prompt.open remember=prompt.remember
contents_name=contents.archive_name contents_back=contents.back result_title=result.heading result_text=result.text done=result.done
list=vault.entries name=vault.name vault_password=vault.password action=vault.action description=vault.description back=vault.close message=vault.message new_password=vault.new_password repeat=vault.repeat
wine=/usr/lib/wine/wine64
desktop=kovra-open2-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

cli_pack() {  # cli_pack OUTPUT [OPTION...]: kovra-cli packs a small text
  (cd "$work/dane" && "$wine" "$cli" pack notatka.txt -o "$(win "$1")" "${@:2}" >"$work/cli.txt" 2>&1 </dev/null) ||
    { echo "kovra-cli pack failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
}
mkdir -p "$work/dane" "$work/a" "$work/b" "$work/partia"
printf 'zeznanie świadka\n' >"$work/dane/notatka.txt"
master='Sejf#2026Ab' pass_a='Zielony-Parasol-77!' pass_b='Niebieski-Kot-31#'
KOVRA_PW=$pass_a cli_pack "$work/a/akta.kvip" --password-env KOVRA_PW
KOVRA_PW=$pass_b cli_pack "$work/b/notatki.kvip" --password-env KOVRA_PW
cli_pack "$work/partia/pierwsze.kvip" --no-password
tar --zstd -cf "$work/partia/drugie.tar.zst" -C "$work/dane" notatka.txt

open_by_dialog() { drive post $open_menu pickfile "$(win "$1")" >/dev/null; }  # Ctrl+O, the file chosen
contents_of() {  # contents_of NAME: the contents screen comes, with the archive's name
  check "$1: contents" "$1|Rozpakowanie – Kovra" "$(drive waittext $contents_name "$1" 60000 sleep 300 title | joined)"
}
labels() { drive rows $list | joined; }
on_screen() {  # on_screen TITLE: waits up to 2 minutes for the window title
  local i
  for i in $(seq 240); do [ "$(drive title)" = "$1" ] && return 0; sleep 0.5; done
  fail "no screen titled $1"
}

# ---- The vault made, one password stored; with the vault unlocked, Ctrl+O opens that archive
# without asking.
start_kovra
matches "no vault yet" "Aby korzystać z sejfu haseł" "$(drive post $vault_menu dialog)"
drive type $new_password "$master" type $repeat "$master" click $action >/dev/null
check "vault made" "Hasło główne ustawione. Sejf jest gotowy." "$(drive text $message)"
drive type $name "akta.kvip" type $vault_password "$pass_a" click $action >/dev/null
check "password stored" "Zapisano „akta.kvip”.|akta.kvip" "$(drive text $message)|$(labels)"
open_by_dialog "$work/a/akta.kvip"
contents_of akta.kvip
drive click $contents_back >/dev/null

# ---- The prompt's "Zapamiętaj w sejfie haseł": the vault was closed on leaving its screen and the
# previous archive's password does not fit, so the prompt asks; with the box ticked the typed
# password is offered to the vault once the contents show, and stored under the archive's name.
open_by_dialog "$work/b/notatki.kvip"
on_screen "Hasło archiwum – Kovra"
matches "prompt" '^Archiwum jest zaszyfrowane\|notatki\.kvip  ·  ' "$(drive text $prompt_title text $prompt_detail | joined)"
drive click $remember >/dev/null
shoot_all prompt-remember 8
drive type $password "$pass_b" click $prompt_open >/dev/null
on_screen "Sejf haseł – Kovra"
check "vault offered after the open, locked" "Otwórz sejf" "$(drive text $action)"
matches "pending label named" 'notatki\.kvip' "$(drive text $description)"
drive type $vault_password "$master" click $action >/dev/null
check "typed password remembered" "Zapamiętano hasło do „notatki.kvip”.|akta.kvip|notatki.kvip" \
  "$(drive text $message)|$(labels)"
check "back to the contents" "Rozpakowanie – Kovra|notatki.kvip" "$(drive click $back title text $contents_name | joined)"
drive click $contents_back >/dev/null
stop_kovra

# ---- A new start remembers no password: with the vault locked the prompt asks; once the vault
# is unlocked, the password remembered above opens the archive.
start_kovra
open_by_dialog "$work/b/notatki.kvip"
on_screen "Hasło archiwum – Kovra"
matches "locked vault: the prompt" '^notatki\.kvip  ·  ' "$(drive text $prompt_detail)"
drive click $prompt_back >/dev/null
drive command $vault_menu type $vault_password "$master" click $action >/dev/null
check "vault unlocked" "akta.kvip|notatki.kvip" "$(labels)"
open_by_dialog "$work/b/notatki.kvip"
contents_of notatki.kvip
drive click $contents_back >/dev/null

# ---- Two archives typed into the file dialog of "Sprawdź archiwum…", both checked in one batch.
drive post $verify_menu pickfiles "$(win "$work/partia")" '"pierwsze.kvip" "drugie.tar.zst"' >/dev/null
on_screen "Wynik – Kovra"
check "batch title" "Gotowe: 2 archiwa" "$(drive text $result_title)"
check "batch lines" "✓ drugie.tar.zst: nienaruszone (1 plik)|✓ pierwsze.kvip: nienaruszone (1 plik)" \
  "$(drive text $result_text | LC_ALL=C sort | joined)"
drive click $done >/dev/null
stop_kovra

# ---- The idle lock, its period shortened to 20 s by the test's variable (checked every 5 s):
# typing every few seconds keeps the vault open past the period; without input it locks and says so.
KOVRA_TEST_VAULT_IDLE_SECONDS=20 start_kovra
drive command $vault_menu type $vault_password "$master" click $action >/dev/null
check "vault open" "Zapisz hasło" "$(drive text $action)"
typing_since=$SECONDS
while [ $((SECONDS - typing_since)) -lt 30 ]; do drive sleep 1000 type $name "x" >/dev/null; done
check "input keeps the vault open" "Zapisz hasło|akta.kvip|notatki.kvip" "$(drive text $action)|$(labels)"
check "idle lock" "Sejf zamknięto po 5 minutach bezczynności." \
  "$(drive waittext $message 'Sejf zamkni' 60000)"
check "locked form" "Otwórz sejf|" "$(drive text $action)|$(labels)"
shoot_all vault-idle-locked 15
stop_kovra

finish
