#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build and test both builds; with --main,
# only what building kovra-cli natively and running its main job needs (scripts/demo.sh).
# Safe to run again: it installs only what is missing and rebuilds the cross-built
# libraries only when their cached copy is absent.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

main_only=0
case "${1:-}" in
  "") ;;
  --main) main_only=1 ;;
  *) echo "usage: $0 [--main]" >&2; exit 2 ;;
esac

# The native toolchain (python3 makes the interface texts into C++ at build time), the
# libraries kovra-cli links and the stand-ins for its report fonts.
main_packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  libgcrypt20-dev libargon2-dev libzstd-dev liblzma-dev libbz2-dev zlib1g-dev nlohmann-json3-dev
  libbrotli-dev
  libssl-dev
  libicu-dev
  dpkg-dev
  fonts-dejavu-core
)
# The tests, benchmarks, fuzz build and the tools the interop tests compare against.
test_packages=(
  git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  tmux openssl
  p7zip-full zstd xz-utils bzip2 zip unzip libarchive-tools b3sum
  python3 python3-cryptography python3-argon2 python3-zstandard python3-nacl
  qpdf poppler-utils chromium
  pigz lbzip2 pixz xorriso gcab cpio
)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
  wine wine64 fonts-wine xvfb xauth imagemagick fonts-wqy-microhei
)

wanted=("${main_packages[@]}")
[ $main_only -eq 1 ] || wanted+=("${test_packages[@]}" "${windows_packages[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The cross-built codecs and the PPMd decoder's sources come from Debian source packages; only
# the main archive serves them.
src_list=/etc/apt/sources.list.d/kovra-deb-src.sources
need_src=0
if [ ! -f "$src_list" ]; then
  cat > "$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_src=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/fetch-ppmd-source.sh"
[ $main_only -eq 1 ] || "$here/build-mingw-deps.sh"

# PDF reports (the parcel's receipt of `send`, custody reports) are set in three Windows fonts,
# which natively are read from the user's font folder. DejaVu stand-ins go there unless the user
# has put any of the real ones in.
fonts=${XDG_DATA_HOME:-$HOME/.local/share}/fonts
[ -e "$fonts/segoeui.ttf" ] || [ -e "$fonts/segoeuib.ttf" ] || [ -e "$fonts/consola.ttf" ] ||
  "$here/report-fonts.sh" "$fonts"
