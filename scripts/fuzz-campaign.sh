#!/usr/bin/env bash
# A long fuzzing campaign, outside CI: runs each fuzz target for SECONDS, SLOTS targets at a
# time (one core each), each from its seed corpus and from what earlier campaigns found. Then
# the smallest inputs that raise coverage beyond the seeds (at most 64 and 256 KiB per target)
# are added to fuzz/corpus, so CI's short runs start from there. Findings (crash, leak,
# time-out) stay in build/fuzz-campaign/NAME/ and make the script exit 1.
#
# With --cpu, SECONDS is processor time, not wall time, and the targets run at nice 19 in
# sessions of their own: a campaign can then share a machine with other work and still give
# each target its full time.
#
#   scripts/fuzz-campaign.sh [--cpu] 3600 8 [TARGET…]
set -euo pipefail

budget=wall
if [ "${1:-}" = --cpu ]; then
  budget=cpu
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--cpu] SECONDS SLOTS [TARGET…]" >&2
  exit 2
fi
seconds=$1 slots=$2
shift 2
source "$(dirname "$0")/env.sh"
[ -d "$kovra_root/build/fuzz" ] || kovra_build_fuzz
cmake --build "$kovra_root/build/fuzz" -j "$kovra_jobs" >/dev/null

# Some targets write each input to a temporary file; on a disk those writes, not the code under
# test, set the pace (a sixth of a core), so the targets get a memory-backed folder where there
# is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

campaign="$kovra_root/build/fuzz-campaign"
mkdir -p "$campaign"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for target in "$kovra_root"/build/fuzz/fuzz/*_fuzz; do targets+=("$(basename "$target")"); done
fi

# One target: fuzz, then merge what it found with the seeds into a minimal corpus.
run_one() {
  local name=$1 seconds=$2 root=$3 campaign=$4
  local binary="$root/build/fuzz/fuzz/$name" work="$campaign/$name"
  local seeds="$root/fuzz/corpus/$name"
  mkdir -p "$work/found" "$work/artifacts"
  rm -f "$work/status"
  [ -d "$seeds" ] && cp -rn "$seeds/." "$work/found/"
  local options=(-print_final_stats=1 -artifact_prefix="$work/artifacts/")
  if [ "$budget" = wall ]; then
    "$binary" -max_total_time="$seconds" "${options[@]}" "$work/found" >"$work/fuzz.log" 2>&1 ||
      echo "finding" >"$work/status"
  else
    # The scheduler shares the processor between sessions first and by nice only within one: in
    # a session of its own with the session's nice at 19, a target yields to all other work.
    setsid nice -n 19 "$binary" "${options[@]}" "$work/found" >"$work/fuzz.log" 2>&1 &
    local pid=$! code=0
    # Only once the target leads its own session, or the nice would fall on the campaign's.
    while kill -0 "$pid" 2>/dev/null && [ "$(ps -o sid= -p "$pid" | tr -d ' ')" != "$pid" ]; do sleep 0.1; done
    echo 19 >"/proc/$pid/autogroup" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null && [ "$(cpu_seconds "$pid")" -lt "$seconds" ]; do sleep 5; done
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" || code=$?
    # 72 is libFuzzer's exit after an interrupt: the budget was spent, nothing was found.
    [ "$code" -eq 0 ] || [ "$code" -eq 72 ] || echo "finding" >"$work/status"
  fi
  # A minimal cover of seeds and findings; of the inputs it adds to the named seeds, only the
  # smallest go into the repository, so a campaign cannot bloat the tree.
  rm -rf "$work/merged"
  mkdir -p "$seeds" "$work/merged"
  "$binary" -set_cover_merge=1 "$work/merged" "$seeds" "$work/found" >"$work/merge.log" 2>&1
  keep_smallest "$work/merged" "$seeds"
}

# The processor seconds a running process has used (user and system).
cpu_seconds() {
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null) || ticks=0
  echo $((${ticks:-0} / $(getconf CLK_TCK)))
}

# keep_smallest FROM SEEDS: copies the inputs of FROM that SEEDS lacks (by content), smallest
# first, while at most seed_max_files inputs and seed_max_bytes bytes are added.
seed_max_files=64 seed_max_bytes=$((256 * 1024))
keep_smallest() {
  local from=$1 seeds=$2 files=0 bytes=0 size path sum
  local known
  known=$(find "$seeds" -type f -exec sha1sum {} + | awk '{print $1}')
  while read -r size path; do
    sum=$(sha1sum "$path" | awk '{print $1}')
    grep -qx "$sum" <<<"$known" && continue
    [ $((files + 1)) -le $seed_max_files ] && [ $((bytes + size)) -le $seed_max_bytes ] || break
    cp "$path" "$seeds/$sum"
    files=$((files + 1)) bytes=$((bytes + size))
  done < <(find "$from" -type f -printf '%s %p\n' | sort -n)
}
export seed_max_files seed_max_bytes budget
export -f run_one keep_smallest cpu_seconds

printf '%s\n' "${targets[@]}" |
  xargs -P "$slots" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$kovra_root" "$campaign"

# The table for the note: executions, coverage, features and the seeds kept, per target.
status=0
printf '%-24s %14s %8s %8s %7s %s\n' target executions cov ft seeds result
for name in "${targets[@]}"; do
  work="$campaign/$name"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/fuzz.log" | awk '{print $2}' | tail -n 1)
  line=$(grep -E '#[0-9]+.*cov: ' "$work/fuzz.log" | tail -n 1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$line")
  seeds=$(find "$kovra_root/fuzz/corpus/$name" -type f 2>/dev/null | wc -l)
  result=clean
  if [ -f "$work/status" ]; then result="FINDING (see $work)"; status=1; fi
  printf '%-24s %14s %8s %8s %7s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$seeds" "$result"
done
exit $status
