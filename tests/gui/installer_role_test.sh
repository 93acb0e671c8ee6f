#!/usr/bin/env bash
# kovra.exe's installer role under Wine, run from copies of the program in folders of their own
# (the role writes its result file beside the program): a portable copy and a copy that is not
# installed where the role may replace files both refuse with exit code 1 and their one-line
# result, and an old result is replaced, not appended to. Once the current user's uninstall entry
# names the copy's folder, the role goes past that refusal (to the update check, which finds no
# server here), and unregistering removes what the program added to the copy and nothing else.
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

# The per-user uninstall entry, as the product's installer writes it: another letter case, a
# trailing backslash. Removed again whatever happens, as the prefix is shared.
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{7B2D41C6-3A9E-4F15-B8D0-52C6E9A1F374}_is1'
remove_entry() { "$wine" reg delete "$entry" /f >/dev/null 2>&1 || true; }
trap remove_entry EXIT
location=$("$wine" winepath -w "$work/installed" 2>/dev/null | tr -d '\r')
"$wine" reg add "$entry" /v InstallLocation /d "  ${location^^}\\" /f >/dev/null 2>&1
result=$(run "$work/installed" --apply-update 0.9.0)
[[ "$result" == "1|blad "* && "$result" != "1|$not_here" ]] ||
  check "copy installed for this user" "1|blad (the update check's error)" "$result"
mkdir -p "$work/installed/licencje"
for added in pdfium.dll .aktualizacja.lock licencje/PDFium-LICENSE.txt licencje/kovra.txt.old-7; do
  echo x >"$work/installed/$added"
done
echo mine >"$work/installed/notatki.txt"
"$wine" "$work/installed/kovra.exe" --unregister >/dev/null 2>&1 </dev/null || true
check "left after unregistering" ".aktualizacja-wynik.txt kovra.exe notatki.txt" \
  "$(ls -A "$work/installed" | tr '\n' ' ' | sed 's/ $//')"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all installer role checks passed"
