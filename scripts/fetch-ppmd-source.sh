#!/usr/bin/env bash
# Fetches the PPMd decoder's C sources (variants H and I, public domain) from a pinned Debian
# source package of 7-Zip into the cache outside the clone. Nothing of it enters the repository:
# every build compiles the few files it needs from there with its own compiler
# (cmake/dependencies.cmake, target kovra_ppmd_decoder). Needs a deb-src entry for the main
# archive (scripts/setup.sh writes one) and dpkg-source.
set -euo pipefail

sevenzip_version=22.01+really26.01+dfsg-0+deb12u1
key="7zip-${sevenzip_version}_v1"
cache_root=${KOVRA_CACHE:-$HOME/.cache/kovra}
target="$cache_root/ppmd-source/$key"

if [ -f "$target/.complete" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt-get checks the downloaded files against the signed index of the archive.
apt-get source -qq --download-only "7zip=$sevenzip_version" >/dev/null
dpkg-source -q -x --no-check ./*.dsc unpacked >/dev/null

rm -rf "$target"
mkdir -p "$target"
# Only what the decoder needs: the two models, their decoders and the headers they include.
for file in Ppmd.h Ppmd7.h Ppmd7.c Ppmd7Dec.c Ppmd8.h Ppmd8.c Ppmd8Dec.c \
            7zTypes.h 7zWindows.h Compiler.h CpuArch.h Precomp.h; do
  cp "unpacked/C/$file" "$target/"
done
cp unpacked/DOC/License.txt "$target/" 2>/dev/null || true
touch "$target/.complete"
echo "fetch-ppmd-source: $target"
