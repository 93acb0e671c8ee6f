#!/usr/bin/env bash
# Cross-builds, as static libraries from pinned Debian source packages, what Debian does not
# package for mingw-w64: the codecs (zstd, bzip2, liblzma), the reference Argon2 library and
# Brotli (the PDF reader's BrotliDecode; the tests also use its encoder).
# Each group is cached outside the clone under a key of its versions, so CI rebuilds a group only
# when one of its versions changes, and a new group leaves the others' folders (and with them
# every compile line that names them, and so the compiler cache) as they were.
set -euo pipefail

zstd_version=1.5.4+dfsg2-5
bzip2_version=1.0.8-5
xz_version=5.4.1-1+deb12u1
# Debian's own argon2 source package has no original tarball on the archive; cryptsetup's
# source package carries the same reference library (lib/crypto_backend/argon2).
cryptsetup_version=2:2.6.1-4~deb12u2
# A binary package is also called brotli, so its source is asked for with --only-source.
brotli_version=1.0.9-2
cache_root=${KOVRA_CACHE:-$HOME/.cache/kovra}
codecs_prefix="$cache_root/mingw-deps/zstd-${zstd_version}_bzip2-${bzip2_version}_xz-${xz_version}_v1"
argon2_prefix="$cache_root/mingw-deps/argon2-${cryptsetup_version#*:}_v1"
brotli_prefix="$cache_root/mingw-deps/brotli-${brotli_version}_v1"

# --prefix / --argon2-prefix / --brotli-prefix: only say where the libraries of these versions
# live (scripts/env.sh).
case "${1:-}" in
  --prefix) echo "$codecs_prefix"; exit 0 ;;
  --argon2-prefix) echo "$argon2_prefix"; exit 0 ;;
  --brotli-prefix) echo "$brotli_prefix"; exit 0 ;;
esac
if [ -f "$codecs_prefix/.complete" ] && [ -f "$argon2_prefix/.complete" ] && [ -f "$brotli_prefix/.complete" ]; then
  exit 0
fi

cc=x86_64-w64-mingw32-gcc-posix
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# fetch PACKAGE=VERSION…: unpacks the source packages into the work folder.
fetch() {
  apt-get source -qq --download-only "$@" >/dev/null
  for dsc in *.dsc; do dpkg-source -q -x --no-check "$dsc" >/dev/null; done
  rm -f ./*.dsc
}

cat > toolchain.cmake <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
TC

build_codecs() {
  local prefix=$1
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  fetch "libzstd=$zstd_version" "bzip2=$bzip2_version" "xz-utils=$xz_version"

  echo "build-mingw-deps: zstd"
  cmake -S libzstd-*/build/cmake -B zstd-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_MULTITHREAD_SUPPORT=ON >/dev/null
  cmake --build zstd-build -j "$jobs" >/dev/null
  cmake --install zstd-build >/dev/null

  echo "build-mingw-deps: bzip2"
  make -s -C bzip2-1.0.8 -j "$jobs" libbz2.a CC="$cc" AR=x86_64-w64-mingw32-ar \
    RANLIB=x86_64-w64-mingw32-ranlib CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null
  cp bzip2-1.0.8/libbz2.a "$prefix/lib/"
  cp bzip2-1.0.8/bzlib.h "$prefix/include/"

  echo "build-mingw-deps: liblzma"
  cmake -S xz-utils-*/ -B xz-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF >/dev/null
  cmake --build xz-build -j "$jobs" --target liblzma >/dev/null
  cmake --install xz-build >/dev/null 2>&1 || true
  [ -f "$prefix/lib/liblzma.a" ] || cp xz-build/liblzma.a "$prefix/lib/"
  mkdir -p "$prefix/include/lzma"
  cp -r xz-utils-*/src/liblzma/api/lzma.h "$prefix/include/"
  cp -r xz-utils-*/src/liblzma/api/lzma/*.h "$prefix/include/lzma/"
  touch "$prefix/.complete"
}

# The SSE2 form of the block function (x86-64 always has SSE2) and the library's own threads
# (Win32 threads under _WIN32), as Debian builds it natively.
build_argon2() {
  local prefix=$1 argon2 source
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  fetch "cryptsetup=$cryptsetup_version"
  echo "build-mingw-deps: libargon2"
  argon2=$(echo cryptsetup-*/lib/crypto_backend/argon2)
  mkdir -p argon2-build
  for source in argon2.c core.c encoding.c thread.c opt.c blake2/blake2b.c; do
    "$cc" -std=c89 -O3 -I "$argon2" -I "$argon2/blake2" -c "$argon2/$source" \
      -o "argon2-build/$(basename "$source" .c).o"
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libargon2.a" argon2-build/*.o
  cp "$argon2/argon2.h" "$prefix/include/"
  touch "$prefix/.complete"
}

# Only the static libraries; the bundled mode keeps the project from installing anything.
build_brotli() {
  local prefix=$1 lib
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  fetch --only-source "brotli=$brotli_version"
  echo "build-mingw-deps: brotli"
  cmake -S brotli-*/ -B brotli-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBROTLI_BUNDLED_MODE=ON >/dev/null
  cmake --build brotli-build -j "$jobs" --target brotlicommon-static brotlidec-static brotlienc-static >/dev/null
  for lib in brotlicommon brotlidec brotlienc; do
    cp "brotli-build/lib$lib-static.a" "$prefix/lib/lib$lib.a"
  done
  cp -r brotli-*/c/include/brotli "$prefix/include/"
  touch "$prefix/.complete"
}

[ -f "$codecs_prefix/.complete" ] || build_codecs "$codecs_prefix"
[ -f "$argon2_prefix/.complete" ] || build_argon2 "$argon2_prefix"
[ -f "$brotli_prefix/.complete" ] || build_brotli "$brotli_prefix"
echo "build-mingw-deps: done in $codecs_prefix, $argon2_prefix and $brotli_prefix"
