#!/usr/bin/env bash
# The files only their owner may open (a key file, an identity) as Wine leaves them on the Linux
# side: Wine turns their owner-only ACL into Unix mode bits, and the person who made them must
# keep read and write there, or they cannot read their own identity without root. Nobody else
# may get any bit. Made by kovra-cli through the program's own code path.
# Usage: private_file_wine_test.sh CLI_EXE   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
cli=$1
run=$(dirname "$0")/../../scripts/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }

export KOVRA_TEST_IDENTITY_PW='Haslo-Tozsamosci-2026'
"$run" "$cli" keygen "$(win "$work/klucz.key")" >"$work/cli.txt" 2>&1 </dev/null ||
  { echo "FAIL: kovra-cli keygen: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
"$run" "$cli" identity new "$(win "$work/ja.kvid")" --name "Anna Lis" --password-env KOVRA_TEST_IDENTITY_PW \
  >"$work/cli.txt" 2>&1 </dev/null ||
  { echo "FAIL: kovra-cli identity new: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }

failed=0
for file in "$work/klucz.key" "$work/ja.kvid"; do
  mode=$(stat -c %a "$file")
  owner=$(( 8#$mode >> 6 & 7 )) others=$(( 8#$mode & 7 ))
  echo "$(basename "$file"): mode $mode"
  if (( (owner & 6) != 6 )); then echo "FAIL: the owner cannot read and write $(basename "$file")"; failed=1; fi
  if (( others != 0 )); then echo "FAIL: other accounts get bits of $(basename "$file")"; failed=1; fi
done
# The file must also be readable as the same person without any help from root.
if [ "$(id -u)" != 0 ] && ! head -c 1 "$work/ja.kvid" >/dev/null; then
  echo "FAIL: the owner cannot read ja.kvid"; failed=1
fi
exit "$failed"
