#!/usr/bin/env bash
# kovra-sfx.exe under Wine and Xvfb, driven by tests/tools/window_driver.cpp: kovra-cli.exe makes
# self-extracting archives with the stub found beside it; the stub's window is filled in, its
# message boxes read, and what it extracts compared byte for byte. Screenshots of the window go
# to ARTIFACTS_DIR (looked at by people, never compared).
# Usage: stub_window_test.sh SFX_EXE CLI_EXE DRIVER_EXE ARTIFACTS_DIR FIDO2_SFX_EXE
# (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
sfx=$1 cli=$2 driver=$3 out=$4 fido2_sfx=$5
wine=/usr/lib/wine/wine64
mkdir -p "$out"
work=$(mktemp -d)
failures=0
desktop=kovra-sfx-test
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

winpath() { echo "Z:${1//\//\\}"; }
on_desktop() { "$wine" "$driver" desktop "$desktop" "$@" | tr -d '\r'; }
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
same_tree() {  # same_tree NAME EXPECTED_DIR ACTUAL_DIR
  if ! diff -r "$2" "$3" >/dev/null; then
    echo "FAIL $1: $3 differs from $2"
    failures=$((failures + 1))
  fi
}
# Starts a program of ours on the test desktop. Its output goes nowhere: the program would hold
# a pipe open and keep the caller waiting.
start() { "$wine" "$driver" desktop "$desktop" start "$(winpath "$1")" >/dev/null 2>&1; }
stub() { on_desktop wait KovraSfx 30000 "$@"; }
# Fills the folder and the password, presses "Rozpakuj" and prints the box that answers.
extract() {  # extract FOLDER PASSWORD [KEYFILE]
  local steps=(settext 101 "$(winpath "$1")")
  [ -n "$2" ] && steps+=(settext 103 "$2")
  [ -n "${3:-}" ] && steps+=(settext 107 "$(winpath "$3")")
  stub "${steps[@]}" post 105 dialog
}

"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 1280x1024 /f >/dev/null 2>&1
bin=$work/bin
mkdir -p "$bin" "$work/zrodlo/dane"
cp "$sfx" "$bin/kovra-sfx.exe"
cp "$cli" "$bin/kovra-cli.exe"
printf '%%PDF raport' >"$work/zrodlo/raport.pdf"
printf 'dane\r\n' >"$work/zrodlo/dane/a.txt"
head -c 64 /dev/urandom >"$work/klucz.bin"
head -c 64 /dev/urandom >"$work/inny klucz.bin"
export KOVRA_SFX_TEST_PASSWORD=tajne-haslo-1
pack() {  # pack OUTPUT [more options]
  local output=$1
  shift
  "$wine" "$bin/kovra-cli.exe" pack "$(winpath "$work/zrodlo")" -o "$(winpath "$output")" --sfx \
    --password-env KOVRA_SFX_TEST_PASSWORD "$@" >/dev/null 2>&1
}
pack "$work/haslo.exe"
pack "$work/klucz.exe" --keyfile "$(winpath "$work/klucz.bin")"
"$wine" "$bin/kovra-cli.exe" verify "$(winpath "$work/haslo.exe")" --password-env KOVRA_SFX_TEST_PASSWORD \
  >/dev/null 2>&1 || { echo "FAIL kovra-cli cannot open its own self-extracting archive"; failures=$((failures + 1)); }
echo "stub: $(stat -c %s "$sfx") bytes" | tee "$out/stub_size.txt"

# Password only: the window's rows, a wrong password, then the right one.
start "$work/haslo.exe"
check "title" "Kovra - archiwum samorozpakowujące się" "$(stub title)"
check "password rows" "16 158 536 178" "$(stub rect 104)"
check "default folder" "$(winpath "$work/haslo")" "$(stub text 101)"
import -window root "$out/sfx-password.png"
check "wrong password" "Nieprawidłowe hasło. Poproś nadawcę o nie ponownie." "$(extract "$work/wynik" zle-haslo)"
check "password emptied" "" "$(stub text 103)"
check "summary" "Rozpakowano 2 plików do:
$(winpath "$work/wynik")

Integralność potwierdzona: SHA-256 zgodne dla 2 plików." "$(extract "$work/wynik" "$KOVRA_SFX_TEST_PASSWORD")"
same_tree "first extraction" "$work/zrodlo" "$work/wynik/zrodlo"

# A second run into the same folder keeps the first files.
start "$work/haslo.exe"
extract "$work/wynik" "$KOVRA_SFX_TEST_PASSWORD" >/dev/null
check "second copy" "%PDF raport" "$(cat "$work/wynik/zrodlo/raport (2).pdf" 2>/dev/null)"

# Password and key file: the missing and the wrong factor.
start "$work/klucz.exe"
check "key-file rows" "16 214 536 234" "$(stub rect 104)"
import -window root "$out/sfx-key-file.png"
check "no key file" "Wskaż plik-klucz otrzymany od nadawcy." "$(extract "$work/k" "$KOVRA_SFX_TEST_PASSWORD")"
check "wrong key file" "To archiwum wymaga pliku-klucza albo klucza FIDO2 - otwórz je programem Kovra." \
  "$(extract "$work/k" "$KOVRA_SFX_TEST_PASSWORD" "$work/inny klucz.bin")"
extract "$work/k" "$KOVRA_SFX_TEST_PASSWORD" "$work/klucz.bin" >/dev/null
same_tree "key-file extraction" "$work/zrodlo" "$work/k/zrodlo"

# Password, key file and FIDO2 key: all rows. No security key exists here, so the archive is
# packed with the tests' software key, and the window is only shown.
"$wine" "$fido2_sfx" "$(winpath "$work/zrodlo")" "$(winpath "$work/wszystko.exe")" "$(winpath "$bin/kovra-sfx.exe")" \
  "$(winpath "$work/klucz.bin")" "$KOVRA_SFX_TEST_PASSWORD" >/dev/null 2>&1 ||
  { echo "FAIL cannot pack an archive that needs every factor"; failures=$((failures + 1)); }
start "$work/wszystko.exe"
check "all-factor rows" "16 238 536 258" "$(stub rect 104)"
import -window root "$out/sfx-all-factors.png"
stub command 106 >/dev/null 2>&1 || true

# A bare stub, and one whose archive was damaged after its header.
cp "$sfx" "$work/pusty.exe"
"$wine" "$driver" desktop "$desktop" start "$(winpath "$work/pusty.exe")" dialog 2>/dev/null | tr -d '\r' | tail -1 >"$work/box.txt"
check "bare stub" "Ten program nie zawiera archiwum Kovra." "$(cat "$work/box.txt")"
cp "$work/haslo.exe" "$work/uszkodzony.exe"
size=$(stat -c %s "$work/uszkodzony.exe")
printf '\x55' | dd of="$work/uszkodzony.exe" bs=1 seek=$((size - 200)) conv=notrunc status=none
start "$work/uszkodzony.exe"
damaged=$(extract "$work/d" "$KOVRA_SFX_TEST_PASSWORD")
if [ -z "$damaged" ] || [ "${damaged:0:11}" = "Rozpakowano" ]; then
  echo "FAIL damaged archive: [$damaged]"
  failures=$((failures + 1))
fi
check "nothing from a damaged archive" "0" "$(find "$work/d" -type f 2>/dev/null | wc -l)"
stub command 106 >/dev/null 2>&1 || true

# "Anuluj" in the middle of an extraction: the window goes at once; the process ends once its
# worker has stopped, keeping every file it finished whole and leaving no temporary file of the
# one it was writing. Many files of random data keep the worker busy long enough to be stopped
# after some are finished.
files=96
mkdir -p "$work/duze"
for n in $(seq -w 1 $files); do head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/duze/plik$n.bin"; done
"$wine" "$bin/kovra-cli.exe" pack "$(winpath "$work/duze")" -o "$(winpath "$work/duze.exe")" --sfx \
  --password-env KOVRA_SFX_TEST_PASSWORD >/dev/null 2>&1
stub_ended() {  # stub_ended NAME: waits up to a minute for the stub's process to end
  for _ in $(seq 600); do pgrep -f 'duze\.exe' >/dev/null || return 0; sleep 0.1; done
  echo "FAIL $1: the stub did not end"
  failures=$((failures + 1))
}
# Anuluj right after Rozpakuj, while the password is still being checked: the window goes at
# once and nothing is created in the target folder.
start "$work/duze.exe"
closing=$(stub settext 101 "$(winpath "$work/c")" settext 103 "$KOVRA_SFX_TEST_PASSWORD" post 105 post 106 gone 1000 2>&1) ||
  { echo "FAIL early cancel: the window stayed: $closing"; failures=$((failures + 1)); }
stub_ended "early cancel"
[ ! -e "$work/c" ] || { echo "FAIL early cancel: $(find "$work/c" | head -3 | tr '\n' ' ')was created"; failures=$((failures + 1)); }
rm -rf "$work/c"
# Anuluj after some files are finished. One driver waits for them and presses Anuluj at once:
# starting another for the press took long enough for the extraction to finish first.
start "$work/duze.exe"
closing=$(stub settext 101 "$(winpath "$work/c")" settext 103 "$KOVRA_SFX_TEST_PASSWORD" post 105 \
  waitfiles "$(winpath "$work/c/duze")\\plik*.bin" 3 60000 post 106 gone 1000 2>&1) ||
  { echo "FAIL cancel: the window stayed: $closing"; failures=$((failures + 1)); }
stub_ended "cancel"
kept=0
while IFS= read -r -d '' file; do
  name=${file#"$work/c/duze/"}
  if cmp -s "$file" "$work/duze/$name"; then kept=$((kept + 1)); else
    echo "FAIL cancel: $name is not a whole file of the archive"; failures=$((failures + 1))
  fi
done < <(find "$work/c" -type f -print0 2>/dev/null)
[ "$kept" -ge 3 ] || { echo "FAIL cancel: only $kept finished files were kept"; failures=$((failures + 1)); }
[ "$kept" -lt $files ] || { echo "FAIL cancel: the extraction ended before it was cancelled"; failures=$((failures + 1)); }
echo "cancelled with $kept of $files files whole"

# At 144 dpi the system's font is half as large again: the window and its rows grow with it, so
# the archive line and the labels are not cut.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start "$work/klucz.exe"
check "key-file rows at 144 dpi" "24 321 804 351" "$(stub rect 104)"
import -window root "$out/sfx-key-file-144dpi.png"
stub command 106 >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all stub window checks passed"
