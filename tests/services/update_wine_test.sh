#!/usr/bin/env bash
# The update client's loopback tests through WinHTTP under Wine. The Windows build has no Python,
# so one loopback HTTPS server (tests/tools/update_test_server.py) runs here beside Wine, and the
# loopback suites of kovra_tests.exe run against it in one process, one test after another
# (tests/support/update_server.hpp). Wine's WinHTTP is given the test certificate through the
# client's trust file, never through the prefix's trust store.
# Usage: update_wine_test.sh TESTS_EXE SERVER_SCRIPT   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
tests=$1 server=$2
# Through the runner that waits for the program itself, not for whoever inherited its output;
# nor may they inherit the server's input (fd 3), which would keep the server from stopping.
run=$(dirname "$0")/../../scripts/wine-run.sh
work=$(mktemp -d)
mkdir -p "$work/serve" "$work/work"
mkfifo "$work/stdin"
python3 "$server" "$work/serve" "$work/work" < "$work/stdin" 2> "$work/server.err" &
server_pid=$!
exec 3> "$work/stdin"  # the server stops when this end closes
cleanup() { exec 3>&-; wait "$server_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

for _ in $(seq 300); do [ -s "$work/work/port" ] && break; sleep 0.05; done
if [ ! -s "$work/work/port" ]; then
  echo "FAIL: the loopback server did not start"; cat "$work/server.err"; exit 1
fi
# A certificate for the same host that the server does not present.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=kovra.invalid \
  -addext subjectAltName=DNS:kovra.invalid -keyout "$work/other-key.pem" -out "$work/work/other-cert.pem" \
  > /dev/null 2>&1

output=$(KOVRA_TEST_UPDATE_SERVER="Z:${work//\//\\}" "$run" "$tests" \
  --gtest_filter='UpdateHttpLoopback.*:UpdateDownloadLoopback.*:CliUpdateLoopback.*' 3>&- 2>&1 | tr -d '\r') || {
  echo "$output"; exit 1
}
echo "$output"
# Every loopback test must have run against the server, none skipped for want of it.
if grep -q "SKIPPED" <<< "$output" || ! grep -q "PASSED" <<< "$output"; then
  echo "FAIL: loopback tests were skipped or did not run"; exit 1
fi
