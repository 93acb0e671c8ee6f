#!/usr/bin/env bash
# One fuzz target's short run in the tests: SECONDS from its seed corpus in fuzz/corpus/NAME when
# there is one. Prints one line when it passes, the end of libFuzzer's log when it fails.
#
#   scripts/fuzz-smoke.sh SECONDS TARGET
set -euo pipefail
seconds=$1 target=$2
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$target")
corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$corpus.log"' EXIT
[ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
if ! "$target" -max_total_time="$seconds" "$corpus" >"$corpus.log" 2>&1; then
  echo "fuzz: $name failed"
  tail -n 40 "$corpus.log"
  exit 1
fi
echo "fuzz: $name for $seconds s: $(grep -E '^Done|DONE' "$corpus.log" | tail -n 1)"
