#!/usr/bin/env bash
# Installs what the main job lacks (the native toolchain and kovra-cli's libraries, nothing for
# the tests or the Windows build), builds kovra-cli alone and runs the main job: pack a sample
# folder into a .kvip, list, verify and unpack it, and compare the result with the original.
set -euo pipefail
source "$(dirname "$0")/env.sh"
kovra_step "setup: the native toolchain and kovra-cli's libraries"
"$kovra_root/scripts/setup.sh" --main
kovra_step "build kovra-cli (about 80 s on 8 cores, silent while it compiles)"
kovra_build_cli >/dev/null
kovra_step "main job"
"$kovra_root/scripts/main-job.sh" "$kovra_root/build/main/cli/kovra-cli"
kovra_step "done"
