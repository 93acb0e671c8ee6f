#!/usr/bin/env bash
# Installs what is missing, builds the native tree and runs the main job: pack a sample folder
# into a .kvip, list, verify and unpack it, and compare the result with the original.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$kovra_root/scripts/setup.sh"
kovra_build_native >/dev/null
exec "$kovra_root/scripts/main-job.sh" "$kovra_root/build/native/cli/kovra-cli"
