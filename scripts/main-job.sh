#!/usr/bin/env bash
# The main job of kovra-cli, end to end: pack a small sample folder into a .kvip protected by a
# password, list it, verify it, unpack it into a fresh folder and compare the result with the
# original. Usage: main-job.sh PATH_TO_KOVRA_CLI. Exits non-zero on the first failure.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH_TO_KOVRA_CLI" >&2
  exit 2
fi
cli=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/kovra-main-job.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sample: a few text files, a nested folder and a name outside ASCII.
sample="$work/probka"
mkdir -p "$sample/notatki/2024" "$sample/zdjęcia"
printf 'Protokol oględzin miejsca zdarzenia.\n' > "$sample/protokol.txt"
printf 'linia 1\r\nlinia 2\r\n' > "$sample/notatki/windows.txt"
printf 'zażółć gęślą jaźń\n' > "$sample/notatki/2024/źdźbło.txt"
head -c 65536 /dev/urandom > "$sample/zdjęcia/dane.bin"

# A demo value for this sample run only; never use a fixed password for real material.
export KOVRA_DEMO_PASSWORD='demo-haslo-do-probki'

archive="$work/dowody.kvip"
target="$work/rozpakowane"

step() { printf '== %s\n' "$*"; }

step "pack"
"$cli" pack "$sample" -o "$archive" --password-env KOVRA_DEMO_PASSWORD 2>/dev/null
step "list"
"$cli" list "$archive" --password-env KOVRA_DEMO_PASSWORD
step "probe"
"$cli" probe "$archive"
step "verify"
"$cli" verify "$archive" --password-env KOVRA_DEMO_PASSWORD 2>/dev/null
step "unpack"
"$cli" unpack "$archive" -d "$target" --password-env KOVRA_DEMO_PASSWORD 2>/dev/null
step "compare"
diff -r "$sample" "$target/probka"

# Counted as the pack summary counts them: the sample's own folder is one of the folders.
files=$(find "$sample" -type f | wc -l)
folders=$(find "$sample" -type d | wc -l)
echo
echo "Main job passed: $files files in $folders folders packed into $(basename "$archive")" \
  "($(stat -c %s "$archive") bytes), listed, verified, unpacked and identical to the original."
