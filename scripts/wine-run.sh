#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest (the cross build's emulator).
#
# The first program in a prefix that needs the desktop starts explorer.exe /desktop, which
# inherits that program's standard handles and lives on for as long as later tests keep the
# desktop in use: minutes. ctest reads a test's output until every writer of its pipe has closed
# it, so that test, long finished, was held until its timeout. The program's output therefore goes
# to a file, which nobody can hold open against ctest, and its own end is what is waited for; the
# file is passed on as it grows, so a test that ctest stops still shows how far it got.
set -u
out=$(mktemp "${TMPDIR:-/tmp}/kovra-wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT

/usr/lib/wine/wine64 "$@" >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.05 --pid="$program" -f "$out" &
follower=$!
wait "$program"
status=$?
wait "$follower"
exit "$status"
