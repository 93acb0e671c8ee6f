#!/usr/bin/env bash
# The demo's main job with the given kovra-cli: it must pass, and its closing line must count
# the sample's files and folders as the pack summary above it does (the sample's own folder
# included), or a newcomer reads two different folder counts one line apart.
# Usage: main_job_test.sh PATH_TO_KOVRA_CLI
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
output=$("$here/../../scripts/main-job.sh" "$1")
packed=$(grep -o 'plikow: [0-9]*, folderow: [0-9]*' <<<"$output" | head -n 1)
closing=$(grep -o '[0-9]* files in [0-9]* folders' <<<"$output")
read -r _ pack_files _ pack_folders <<<"${packed//,/}"
read -r files _ _ folders _ <<<"$closing"
if [ -z "$packed" ] || [ "$pack_files" != "$files" ] || [ "$pack_folders" != "$folders" ]; then
  echo "pack summary '$packed' and closing line '$closing' disagree" >&2
  echo "$output" >&2
  exit 1
fi
