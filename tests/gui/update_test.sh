#!/usr/bin/env bash
# Self-update from kovra.exe's window under Wine and Xvfb, driven through the menu, the About
# screen's button and the message boxes a person answers (tests/tools/window_driver.cpp), against
# the loopback HTTPS server of the update client's tests (tests/tools/update_test_server.py).
# The program is kovra.exe built again with its update client sent to that server and trusting a
# key pair made here (tests/tools/update_host_stand_in.cpp); kovra-cli signs the manifests.
# A portable copy: the what's-new notice of an older version shows once and "Zamknij" closes it;
# an older release (a rollback) is not offered, a manifest changed after signing and a package
# whose digest differs from the signed one are refused, and a good release is downloaded with
# progress, installed beside the program and the program restarted. An installed copy hands the
# update over to the installer role, here the same stand-in program started with --apply-update,
# and restarts once its result file says the version went in (closing meanwhile warns that the
# installer has not appeared yet); a link analysis still open is not
# dropped unasked before that: Cancel in the report question keeps the program and the session.
# Usage: update_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE SERVER_SCRIPT ARTIFACTS
#        (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
program=$1 driver=$2 cli=$3 server=$4 artifacts=$5
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
check_now=cmd.check_updates about_check=about.check_updates close_about=about.close status_line=progress.line cancel=progress.cancel notice_close=101
progress_screen=9 sandbox_button=link_queue.sandbox end_program=cmd.quit
wine=/usr/lib/wine/wine64
desktop=kovra-update-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
mkdir -p "$work/serve" "$work/server" "$work/keys" "$work/package/Kovra/tools" "$work/package/Kovra/licencje"
mkfifo "$work/server.in"
python3 "$server" "$work/serve" "$work/server" <"$work/server.in" 2>"$work/server.err" &
server_pid=$!
exec 3>"$work/server.in"  # the server stops when this end closes
trap 'stop_kovra; exec 3>&-; wait "$server_pid" 2>/dev/null || true; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"
for _ in $(seq 300); do [ -s "$work/server/port" ] && break; sleep 0.05; done
[ -s "$work/server/port" ] || { echo "FAIL: the loopback server did not start"; cat "$work/server.err"; exit 1; }

cli_run() {  # cli_run ARG...: kovra-cli under Wine, its output in $work/cli.txt
  "$wine" "$cli" "$@" >"$work/cli.txt" 2>&1 </dev/null ||
    { echo "kovra-cli $* failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
}
cli_run update keygen "$(win "$work/keys")"
export KOVRA_TEST_UPDATE_PORT=$(cat "$work/server/port")
export KOVRA_TEST_UPDATE_TRUST=$(win "$work/server/cert.pem")
export KOVRA_TEST_UPDATE_KEY=$(cat "$work/keys/update_key.pub")

# The package: every program file as a small stand-in and enough bytes that the download takes
# several seconds at the server's pace of 64 KiB per 0.5 s, in more than one of WinHTTP's blocks.
for name in kovra.exe kovra-cli.exe kovra-sfx.exe SPEC.md tools/kovra_ref.py pdfium.dll \
  licencje/PDFium-LICENSE.txt licencje/Biblioteki-LICENSE.txt; do
  printf 'new %s' "$name" >"$work/package/Kovra/$name"
done
head -c 2400000 /dev/urandom >"$work/package/Kovra/tools/wypelnienie.bin"
tar -cf "$work/serve/kovra-portable.tar" -C "$work/package" Kovra
package_size=$(stat -c %s "$work/serve/kovra-portable.tar")
package_sha=$(sha256sum "$work/serve/kovra-portable.tar" | cut -d' ' -f1)

# publish VERSION [SHA256 [NOTES]]: the signed manifest the server offers for that release.
publish() {
  local sha=${2:-$package_sha} notes=${3:-Poprawki bezpieczeństwa}
  local package="{\"url\":\"https://kovra.invalid/paced/kovra-portable.tar\",\"sha256\":\"$sha\",\"size\":$package_size}"
  printf '{"product":"Kovra","version":"%s","published":"2026-12-01","notes":"%s","install":%s,"portable":%s}' \
    "$1" "$notes" "$package" "$package" >"$work/serve/manifest.json"
  cli_run update sign "$(win "$work/serve/manifest.json")" --key "$(win "$work/keys/kovra-update-private.key")"
}
# settings FOLDER SEEN_VERSION: the program's settings file, checked for updates a moment ago.
settings() {
  mkdir -p "$1"
  printf '{\n  "language": "pl",\n  "check_updates": true,\n  "last_update_check": %s,\n  "update_url": "https://kovra.invalid/manifest.json",\n  "seen_version": "%s"\n}\n' \
    "$(date +%s)" "$2" >"$1/.config"
}
no_dialog() {  # no_dialog NAME: no message box or task dialog over the window
  if drive sleep 1500 >/dev/null && on_desktop toplevels | grep -q '^#32770'; then fail "$1: a dialog is shown"; fi
}
ended_in_new_version() {  # ended_in_new_version NAME FOLDER: the package's files replaced the copy's
  check "$1: kovra.exe" "new kovra.exe" "$(head -c 20 "$2/kovra.exe" 2>/dev/null)"
  check "$1: tools" "new tools/kovra_ref.py" "$(cat "$2/tools/kovra_ref.py" 2>/dev/null)"
}

# ---- a portable copy ----
portable=$work/portable
mkdir -p "$portable"
cp "$program" "$portable/kovra.exe"
: >"$portable/kovra.portable"
settings "$portable/Kovra-dane" 0.7.1
kovra=$portable/kovra.exe
start_kovra
matches "what's new, once" '^Korzystasz z nowej wersji Kovra [0-9.]+\.$' "$(drive press $notice_close)"
seen_version() { sed -n 's/^  "seen_version": "\(.*\)",*$/\1/p' "$1/.config"; }
version=$(seen_version "$portable/Kovra-dane")
matches "version remembered" '^[0-9]+\.[0-9]+\.[0-9]+$' "$version"

# A release older than the program is never offered: a rollback finds "the newest version".
publish 0.0.1
check "an older release" "Masz najnowszą wersję Kovra ($version)." "$(drive post $check_now dialog)"
# A manifest changed after it was signed, checked from the About screen's button this time.
publish 99.0.0
sed -i 's/Poprawki/Zmienione/' "$work/serve/manifest.json"
check "Alt+C" "menu" "$(drive altkey c)"
drive keys up,enter >/dev/null
matches "tampered manifest" 'podpis aktualizacji jest nieprawidlowy - aktualizacja odrzucona' \
  "$(drive clickpost $about_check dialog)"
drive click $close_about >/dev/null
# The signed digest is not the package's: downloaded, then refused.
publish 99.0.0 "$(printf '%064d' 0)"
matches "newer release offered" "^Dostępna jest nowa wersja Kovra 99\\.0\\.0 \\(masz $version\\)\\..*Poprawki bezpieczeństwa" \
  "$(drive post $check_now answer yes | joined)"
matches "package of another digest" 'inna sume SHA-256 niz podpisany opis - odrzucony' "$(drive dialog)"
check "back home" "Kovra" "$(drive sleep 300 title)"
stop_kovra
# The notice was shown once: the next start shows nothing over the window.
start_kovra
no_dialog "what's new, second start"

# The good release: downloaded with progress shown, installed, the program restarted.
publish 99.0.0
drive post $check_now answer yes >/dev/null
matches "download progress" '^Pobrano .* z .* \([0-9]+%\)$' "$(drive waittext $status_line Pobrano 30000)"
check "cancel disabled while downloading" "0" "$(drive enabled $cancel)"
layout_sound "download screen" $progress_screen
shoot update-download-light
drive command cmd.theme_dark >/dev/null
shoot update-download-dark
drive command cmd.theme_light command cmd.contrast >/dev/null
shoot update-download-contrast
check "installed" "Zaktualizowano Kovra. Program uruchomi się ponownie." "$(drive ending 120000)"
ended_in_new_version "portable copy" "$portable"
check "settings kept" "$version" "$(seen_version "$portable/Kovra-dane")"

# ---- an installed copy: the installer role takes over ----
installed=$work/installed
mkdir -p "$installed"
cp "$program" "$installed/kovra.exe"
appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' -print -quit)
settings "$appdata/Kovra" "$version"
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{7B2D41C6-3A9E-4F15-B8D0-52C6E9A1F374}_is1'
"$wine" reg add "$entry" /v InstallLocation /d "$("$wine" winepath -w "$installed" 2>/dev/null | tr -d '\r')" /f \
  >/dev/null 2>&1
kovra=$installed/kovra.exe
printf 'podejrzany plik\n' >"$work/podejrzany.txt"
start_kovra 3 --ctx inspect-links "$(win "$work/podejrzany.txt")"
link_screen_shown() {  # the sandbox button appears once the verb's file is analysed
  for _ in $(seq 120); do shows $sandbox_button && break; sleep 0.5; done
}
link_screen_shown
drive post $check_now answer yes >/dev/null
matches "report question before installing" '^Czy przed zamknięciem Kovra wygenerować raport analizy\?' \
  "$(drive press 2 | head -1)"
check "the session stays" "Analiza linków – Kovra" "$(drive sleep 300 title)"
drive post $check_now answer yes press 7 >/dev/null
matches "installer started" '^(Pobieranie i instalowanie nowej wersji…|Potwierdź aktualizację w oknie Windows…)$' \
  "$(drive text $status_line)"
# Closing while the installer is watched warns first; No keeps the program watching it.
check "close while the installer runs" "Instalator aktualizacji jeszcze się nie pojawił. Zamknąć Kovra?" \
  "$(drive post $end_program answer no)"
drive ending 120000 >/dev/null
ended_in_new_version "installed copy" "$installed"
check "result file" "ok 99.0.0" "$(cat "$installed/.aktualizacja-wynik.txt" 2>/dev/null)"

# ---- Windows Sandbox and the Explorer menu, in the program as built ----
kovra=$program
start_kovra 3 --ctx inspect-links "$(win "$work/podejrzany.txt")"
# Wine has no Windows Sandbox: once the verb's file is analysed, its button on the link screen
# stays disabled.
link_screen_shown
check "sandbox missing" "0" "$(drive enabled $sandbox_button)"
# Alt+N opens "Narzędzia"; its last two items add and remove the current user's Explorer menu.
reg_value() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
reg_default() { "$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
check "Alt+N" "menu" "$(drive altkey n)"
drive keys up,up,enter >/dev/null
matches "Explorer menu added" '^Dodano Kovra do menu kontekstowego \(prawy przycisk myszy\)\.' "$(drive dialog | head -1)"
check "file cascade" "Kovra" "$(reg_value 'HKCU\Software\Classes\*\shell\Kovra' MUIVerb)"
matches "open command" '^"[A-Z]:\\.*\\kovra_update_stand_in\.exe" --ctx open "%1"$' \
  "$(reg_default 'HKCU\Software\Classes\Kovra.Archive\shell\open\command')"
check "own extension" "Kovra.Archive" "$(reg_default 'HKCU\Software\Classes\.kvip')"
check "Alt+N again" "menu" "$(drive altkey n)"
drive keys up,enter >/dev/null
check "Explorer menu removed" "Usunięto Kovra z menu kontekstowego." "$(drive dialog)"
check "file cascade gone" "" "$(reg_value 'HKCU\Software\Classes\*\shell\Kovra' MUIVerb)"
check "no staging folder" "" "$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -name 'Kovra-piaskownica-*' 2>/dev/null)"
stop_kovra

finish
