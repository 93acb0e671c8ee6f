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
drive() { "$wine" "$driver" "$@" 2>/dev/null | tr -d '\r'; }
start_kovra() { "$wine" "$kovra" "$@" >/dev/null 2>&1 </dev/null & }
# The title of the window a start opened, then the window closed.
title_of_start() {
  start_kovra "$@"
  drive wait KovraMainWindow 30000 sleep 1000 title close
}
# Closes every window left (a failed collection leaves several) and ends the starts still running.
close_all() {
  local i pid
  for i in $(seq 1 40); do drive wait KovraMainWindow 0 close >/dev/null 2>&1 || break; done
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  wait || true
}
cleanup() { close_all; }
trap cleanup EXIT

# --- Roles without a window ---
check "links worker without path" 2 "$(exit_code --inspect-links-worker)"
check "links worker (not built yet)" 1 "$(exit_code --inspect-links-worker 'C:\x.pdf')"
check "pdf preview worker (not built yet)" 1 "$(exit_code --pdf-preview-worker)"
check "installer (not built yet)" 1 "$(exit_code --apply-update 0.9.0)"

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

# --- Quick pack and unpack here from a verb ---
mkdir -p "$work/quick/Sprawa"
echo pierwszy >"$work/quick/Sprawa/a.txt"
start_kovra --ctx pack "$(winpath "$work/quick/Sprawa/a.txt")"
check "quick pack result" "Gotowe Wynik – Kovra" "$(drive wait KovraMainWindow 60000 sleep 1000 text 601 title close | tr '\n' ' ' | sed 's/ $//')"
check "quick pack archive" "yes" "$([ -f "$work/quick/Sprawa/a.kvip" ] && echo yes || echo no)"
mkdir -p "$work/quick/kopia"
mv "$work/quick/Sprawa/a.kvip" "$work/quick/kopia/"
start_kovra --ctx unpack-here "$(winpath "$work/quick/kopia/a.kvip")"
check "unpack here result" "Gotowe" "$(drive wait KovraMainWindow 60000 sleep 1000 text 601 close)"
check "unpacked file" "pierwszy" "$(tr -d '\r' <"$work/quick/kopia/a.txt" 2>/dev/null || true)"

# --- Thirty instances of one verb: one window, 29 exits with code 0 ---
pids=()
for i in $(seq -w 0 29); do
  mkdir -p "$work/many/d$i"
  echo "plik $i" >"$work/many/d$i/f$i.txt"
done
for i in $(seq -w 29 -1 0); do
  "$wine" "$kovra" --ctx pack "$(winpath "$work/many/d$i/f$i.txt")" >/dev/null 2>&1 </dev/null &
  pids+=($!)
done
check "thirty: result" "Gotowe" "$(drive wait KovraMainWindow 90000 text 601)"
alive=0 ended_ok=0
for pid in "${pids[@]}"; do
  if kill -0 "$pid" 2>/dev/null; then
    alive=$((alive + 1))
  elif wait "$pid"; then
    ended_ok=$((ended_ok + 1))
  fi
done
check "thirty: one instance left" 1 "$alive"
check "thirty: others ended with 0" 29 "$ended_ok"
close_all "${pids[@]}"
# Named after the folder of the first path in path order, whatever arrived first.
check "thirty: archive of the first path" "yes" "$([ -f "$work/many/d00/d00.kvip" ] && echo yes || echo no)"
listed=$("$wine" "$cli" list "$(winpath "$work/many/d00/d00.kvip")" 2>/dev/null | tr -d '\r' | grep -ac 'f[0-9][0-9]\.txt' || true)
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
drive wait KovraMainWindow 60000 sleep 1000 >/dev/null
close_all
listed=$("$wine" "$cli" list "$(winpath "$work/refuse/refuse.kvip")" 2>/dev/null | tr -d '\r' | grep -ac '[ab]\.txt' || true)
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
