#!/usr/bin/env bash
# Installs what is missing, builds the native tree and runs the main job: pack a sample folder
# into a .kvip and verify it. Until the command-line program can pack, it runs the core's
# smoke tests instead.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$kovra_root/scripts/setup.sh"
kovra_build_native >/dev/null
cli="$kovra_root/build/native/cli/kovra-cli"
if [ -x "$cli" ]; then
  exec "$kovra_root/scripts/main-job.sh" "$cli"
fi
echo "kovra-cli is not built yet; running the core smoke tests"
"$kovra_root/build/native/tests/kovra_tests" --gtest_brief=1
