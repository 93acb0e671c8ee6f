#!/usr/bin/env bash
# Installs what the main job lacks (the native toolchain and kovra-cli's libraries, nothing for
# the tests or the Windows build), builds kovra-cli alone and runs the main job: pack a sample
# folder into a .kvip, list, verify and unpack it, and compare the result with the original.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$kovra_root/scripts/setup.sh" --main
kovra_build_cli >/dev/null
exec "$kovra_root/scripts/main-job.sh" "$kovra_root/build/main/cli/kovra-cli"
