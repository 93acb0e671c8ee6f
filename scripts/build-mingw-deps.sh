#!/usr/bin/env bash
# Cross-builds the codecs that Debian does not package for mingw-w64 (zstd, bzip2, liblzma)
# as static libraries, from pinned Debian source packages. The result is cached outside the
# clone, keyed by the versions, so CI rebuilds it only when a version changes.
set -euo pipefail

zstd_version=1.5.4+dfsg2-5
bzip2_version=1.0.8-5
xz_version=5.4.1-1+deb12u1
key="zstd-${zstd_version}_bzip2-${bzip2_version}_xz-${xz_version}_v1"
cache_root=${KOVRA_CACHE:-$HOME/.cache/kovra}
prefix="$cache_root/mingw-deps/$key"

if [ -f "$prefix/.complete" ]; then
  exit 0
fi

cc=x86_64-w64-mingw32-gcc-posix
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"

cd "$work"
apt-get source -qq --download-only "libzstd=$zstd_version" "bzip2=$bzip2_version" "xz-utils=$xz_version" >/dev/null
for dsc in *.dsc; do dpkg-source -q -x --no-check "$dsc" >/dev/null; done

cat > toolchain.cmake <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
TC

echo "build-mingw-deps: zstd"
cmake -S libzstd-*/build/cmake -B zstd-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_MULTITHREAD_SUPPORT=ON >/dev/null
cmake --build zstd-build -j "$jobs" >/dev/null
cmake --install zstd-build >/dev/null

echo "build-mingw-deps: bzip2"
make -s -C bzip2-1.0.8 -j "$jobs" libbz2.a CC="$cc" AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
  CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null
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
echo "build-mingw-deps: done in $prefix"
