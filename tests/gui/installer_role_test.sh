#!/usr/bin/env bash
# kovra.exe's installer role under Wine, run from copies of the program in folders of their own
# (the role writes its result file beside the program): a portable copy and a copy that is not
# installed where the role may replace files both refuse with exit code 1 and their one-line
# result, and an old result is replaced, not appended to.
# Usage: installer_role_test.sh KOVRA_EXE WORK_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
kovra=$(realpath "$1") work=$(realpath -m "$2")
wine=/usr/lib/wine/wine64
failures=0
rm -rf "$work" && mkdir -p "$work/portable" "$work/installed"
cp "$kovra" "$work/portable/kovra.exe"
cp "$kovra" "$work/installed/kovra.exe"
: >"$work/portable/kovra.portable"

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
# run FOLDER ARG...: the exit code and the result file of the copy in FOLDER.
run() {
  local folder=$1 code=0
  shift
  "$wine" "$folder/kovra.exe" "$@" >/dev/null 2>&1 </dev/null || code=$?
  printf '%s|%s' "$code" "$(cat "$folder/.aktualizacja-wynik.txt" 2>/dev/null || echo '<none>')"
}

check "portable copy" "1|blad ta kopia jest wersją Portable" "$(run "$work/portable" --apply-update 0.9.0)"
check "portable copy, completing" "1|blad ta kopia jest wersją Portable" "$(run "$work/portable" --complete-install)"
not_here="blad automatyczna aktualizacja działa dla instalacji w Program Files albo dla bieżącego użytkownika"
not_here+=" - pobierz instalator ze strony kovra.invalid"
printf 'ok 0.0.1\nstara linia' >"$work/installed/.aktualizacja-wynik.txt"
check "copy not installed here" "1|$not_here" "$(run "$work/installed" --apply-update 0.9.0)"
check "nothing else left" ".aktualizacja-wynik.txt kovra.exe" "$(ls -A "$work/installed" | tr '\n' ' ' | sed 's/ $//')"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all installer role checks passed"
