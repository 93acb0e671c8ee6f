#!/usr/bin/env bash
# kovra.exe's start-up under Wine and Xvfb: the roles that end without a window and their exit
# codes, the start action of a few real starts, quick pack and unpack-here from an Explorer verb,
# thirty instances of one verb collected into one window, the collector's refusals, and the
# Explorer integration in the registry (written twice, removed, another program's .kvip kept).
# Usage: roles_test.sh KOVRA_EXE CLI_EXE DRIVER_EXE WORK_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
# Absolute: the paths handed to the programs must be absolute Windows paths.
kovra=$(realpath "$1") cli=$(realpath "$2") driver=$(realpath "$3") work=$(realpath -m "$4")
wine=/usr/lib/wine/wine64
failures=0
rm -rf "$work" && mkdir -p "$work"

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
exit_code() { local code=0; "$wine" "$kovra" "$@" >/dev/null 2>&1 </dev/null || code=$?; echo "$code"; }
# Every window opens on a desktop of our own: the prefix's default desktop was sized before the
# X server existed. The driver starts kovra.exe there (`run`) and finds its windows there.
desktop=kovra-roles-test
# The driver writes to a file, not a pipe: a kovra.exe it started would hold a pipe open and keep
# the reader waiting until that kovra.exe ends.
drive() {
  local rc=0
  "$wine" "$driver" desktop "$desktop" "$@" >"$work/driver.out" 2>/dev/null </dev/null || rc=$?
  tr -d '\r' <"$work/driver.out"
  return "$rc"
}
# run_args ARG...: the driver's `run` step for kovra.exe with these arguments.
run_args() { printf '%s\0' run "$kovra" "$#" "$@"; }
start_kovra() { local steps=(); mapfile -d '' steps < <(run_args "$@"); drive "${steps[@]}" >/dev/null; }
# The title of the window a start opened, then the window closed.
title_of_start() {
  start_kovra "$@"
  drive wait KovraMainWindow 30000 sleep 1000 title close
}
first_line() { head -n 1; }
# Closes every window left (a failed collection leaves several).
close_all() {
  local i
  for i in $(seq 1 40); do drive wait KovraMainWindow 0 close >/dev/null 2>&1 || break; done
}
cleanup() { close_all; }
trap cleanup EXIT
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 1920x1200 /f >/dev/null 2>&1

# --- Roles without a window ---
check "links worker without path" 2 "$(exit_code --inspect-links-worker)"
# The worker waits for its start byte: an input that ends before it is refused.
check "links worker without its start byte" 2 "$(exit_code --inspect-links-worker 'C:\x.pdf')"
printf 'zob. https://example.org/akta\n' >"$work/linki.txt"
check "links worker answer" '{"Ok":{"links":[{"target":"https://example.org/akta","source":"Tekst"}],"notes":[]}}' \
  "$(printf '\x01' | "$wine" "$kovra" --inspect-links-worker "$(winpath "$work/linki.txt")" 2>/dev/null | tr -d '\r')"
# No engine lies beside the build's program: the worker answers so (kind 3) and ends with 0.
check "pdf preview worker without the engine" 0 "$(exit_code --pdf-preview-worker)"
check "its answer" "KVPV" "$("$wine" "$kovra" --pdf-preview-worker </dev/null 2>/dev/null | head -c 4)"
# The installer role writes beside the program: installer_role_test.sh runs it from copies.

# --- Start actions of real starts (the first plain start also settles the what's-new notice) ---
mkdir -p "$work/start"
echo tekst >"$work/start/notatki.txt"
echo pdf >"$work/start/RAPORT.PDF"
title_of_start >/dev/null
check "no argument" "Kovra" "$(title_of_start)"
check "one plain file" "Pakowanie – Kovra" "$(title_of_start "$(winpath "$work/start/notatki.txt")")"
check "a pdf" "Szyfruj PDF – Kovra" "$(title_of_start "$(winpath "$work/start/RAPORT.PDF")")"
check "two paths" "Pakowanie – Kovra" \
  "$(title_of_start "$(winpath "$work/start/notatki.txt")" "$(winpath "$work/start/RAPORT.PDF")")"
check "unknown verb" "Kovra" "$(title_of_start --ctx nieznany "$(winpath "$work/start/notatki.txt")")"

# --- Quick pack and unpack here from a verb: the progress screen and the result screen ---
mkdir -p "$work/quick/Sprawa"
echo pierwszy >"$work/quick/Sprawa/a.txt"
start_kovra --ctx pack "$(winpath "$work/quick/Sprawa/a.txt")"
check "quick pack result" "Archiwum: a.kvip" \
  "$(drive wait KovraMainWindow 60000 waittext result.heading 'Archiwum zapisane' 60000 text result.text | sed -n 2p)"
check "quick pack back home" "Kovra" "$(drive wait KovraMainWindow 10000 click result.done title close)"
check "quick pack archive" "yes" "$([ -f "$work/quick/Sprawa/a.kvip" ] && echo yes || echo no)"
mkdir -p "$work/quick/kopia"
mv "$work/quick/Sprawa/a.kvip" "$work/quick/kopia/"
start_kovra --ctx unpack-here "$(winpath "$work/quick/kopia/a.kvip")"
check "unpack here result" "Rozpakowano do: kopia" \
  "$(drive wait KovraMainWindow 60000 waittext result.heading 'Rozpakowano' 60000 text result.text | sed -n 2p)"
drive wait KovraMainWindow 10000 close >/dev/null
check "unpacked file" "pierwszy" "$(tr -d '\r' <"$work/quick/kopia/a.txt" 2>/dev/null || true)"
# A folder asks which archives to extract into it; cancelling the choice starts nothing.
start_kovra --ctx unpack-here "$(winpath "$work/quick/kopia")"
check "unpack here into a folder asks" "Rozpakuj tutaj…" "$(drive wait KovraMainWindow 30000 cancelbox)"
check "nothing chosen, nothing started" "Kovra" "$(drive wait KovraMainWindow 10000 sleep 500 title close)"

# --- Thirty instances of one verb: one window, 29 exits with code 0 ---
for i in $(seq -w 0 29); do
  mkdir -p "$work/many/d$i"
  echo "plik $i" >"$work/many/d$i/f$i.txt"
done
# Explorer starts an instance per item within milliseconds; under Wine on a loaded machine a start
# takes longer than the collector's quiet period of 400 ms, and thirty starts at once can keep the
# first from opening its collector within a later instance's 4 s of retries. So the first start
# opens its collector before the others start, and meanwhile the driver hands the collector one
# of the thirty paths again every 50 ms (a repeat is dropped): the collection stays open until
# every later instance has handed over and ended. Arrival order does not matter: the list is
# sorted.
mapfile -d '' steps < <(run_args --ctx pack "$(winpath "$work/many/d15/f15.txt")")
steps+=(keepalive pack "$(winpath "$work/many/d15/f15.txt")" collector pack 60000)
for i in $(seq -w 29 -1 0); do
  [ "$i" = 15 ] && continue
  mapfile -d '' -O "${#steps[@]}" steps < <(run_args --ctx pack "$(winpath "$work/many/d$i/f$i.txt")")
done
check "thirty: 29 ended with 0, one left" "29 1" "$(drive "${steps[@]}" ended 29 180000)"
check "thirty: result" "Archiwum zapisane" "$(drive wait KovraMainWindow 120000 waittext result.heading 'Archiwum zapisane' 120000)"
close_all
# Named after the first path in path order, whatever arrived first.
archive=$(ls "$work/many"/d00/*.kvip "$work/many"/*.kvip 2>/dev/null | head -n 1 || true)
check "thirty: one archive" "1" "$(ls "$work/many"/d00/*.kvip "$work/many"/*.kvip 2>/dev/null | wc -l)"
listed=$("$wine" "$cli" list "$(winpath "$archive")" 2>/dev/null | tr -d '\r' | grep -ac 'f[0-9][0-9]\.txt' || true)
check "thirty: all paths packed" 30 "$listed"

# --- The collector refuses what another instance would never send ---
mkdir -p "$work/refuse"
echo a >"$work/refuse/a.txt"
echo b >"$work/refuse/b.txt"
start_kovra --ctx pack "$(winpath "$work/refuse/a.txt")"
tag=$((0x4B565250))
answers=$(drive handover pack 1 1 "$(winpath "$work/refuse/b.txt")" \
  handover pack "$tag" 0 "$(winpath "$work/refuse/b.txt")" \
  handover pack "$tag" 1 'refuse\b.txt' \
  handover pack "$tag" 1 "$(winpath "$work/refuse/brak.txt")" \
  handover pack "$tag" 1 "$(winpath "$work/refuse/b.txt")" | tr '\n' ' ')
check "collector answers" "0 0 0 0 1 " "$answers"
check "collector: result" "Archiwum zapisane" "$(drive wait KovraMainWindow 60000 waittext result.heading 'Archiwum zapisane' 60000)"
close_all
archive=$(ls "$work/refuse"/*.kvip 2>/dev/null | head -n 1 || true)
listed=$("$wine" "$cli" list "$(winpath "$archive")" 2>/dev/null | tr -d '\r' | grep -ac '[ab]\.txt' || true)
check "collector: own and accepted path packed" 2 "$listed"

# --- Explorer integration ---
keys=('*\shell\Kovra' 'Directory\shell\Kovra' 'Kovra.Archive' '.kvip' '.kovra')
for ext in zip 7z rar tar gz tgz bz2 tbz2 xz txz zst tzst iso cab lzh arj cpio 001; do
  keys+=("SystemFileAssociations\\.$ext\\shell\\Kovra")
done
tree() {
  local key
  for key in "${keys[@]}"; do
    "$wine" reg query "HKCU\\Software\\Classes\\$key" /s 2>/dev/null | tr -d '\r' | grep -av '^reg: ' || true
  done
}
check "register" 0 "$(exit_code --register)"
first=$(tree)
check "register again" 0 "$(exit_code --register)"
check "registered twice: same tree" "$first" "$(tree)"
check "registered values" 613 "$(grep -ac 'REG_SZ\|REG_DWORD' <<<"$first")"
program=$(winpath "$kovra")
check "unpack-here command" "yes" \
  "$(grep -aqF "\"$program\" --ctx unpack-here \"%1\"" <<<"$first" && echo yes || echo no)"
check "separator flag" "yes" "$(grep -aq 'CommandFlags    REG_DWORD    0x20' <<<"$first" && echo yes || echo no)"
"$wine" reg add 'HKCU\Software\Classes\.kvip' /ve /d Inny.Program /f >/dev/null 2>&1
check "unregister" 0 "$(exit_code --unregister)"
check "another program's .kvip kept" "yes" \
  "$("$wine" reg query 'HKCU\Software\Classes\.kvip' /ve 2>/dev/null | grep -aq Inny.Program && echo yes || echo no)"
check "removed: only the foreign .kvip is left" \
  "$("$wine" reg query 'HKCU\Software\Classes\.kvip' /s 2>/dev/null | tr -d '\r' | sed '/^$/d')" "$(tree | sed '/^$/d')"
check "unregister with nothing registered" 0 "$(exit_code --unregister)"
"$wine" reg delete 'HKCU\Software\Classes\.kvip' /f >/dev/null 2>&1 || true

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all start-up checks passed"
