# Sourced by the build scripts: where the caches live (outside the clone, so a fresh clone in CI
# reuses them) and how each configuration is set up.
kovra_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KOVRA_CACHE=${KOVRA_CACHE:-$HOME/.cache/kovra}
export CCACHE_DIR=${CCACHE_DIR:-$KOVRA_CACHE/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# A fresh clone lives in another folder: let ccache match objects across folders.
export CCACHE_BASEDIR=$kovra_root
export CCACHE_NOHASHDIR=1
kovra_jobs=${KOVRA_JOBS:-$(nproc)}

# kovra_step NAME: the line a long script prints as each step starts, with the clock and the
# seconds since the script began, so that a slow build does not look like a hang.
kovra_step() {
  printf '== %s %s (%d s)\n' "$(date +%H:%M:%S)" "$*" "$SECONDS"
}

# The cross-built libraries of the versions scripts/build-mingw-deps.sh pins (the cache may hold
# older versions' folders beside them).
kovra_mingw_deps() {
  "$kovra_root/scripts/build-mingw-deps.sh" --prefix
}
kovra_mingw_argon2() {
  "$kovra_root/scripts/build-mingw-deps.sh" --argon2-prefix
}
kovra_mingw_brotli() {
  "$kovra_root/scripts/build-mingw-deps.sh" --brotli-prefix
}

# The PPMd decoder's sources that scripts/fetch-ppmd-source.sh keeps in the cache.
kovra_ppmd_source() {
  local dir
  dir=$(ls -d "$KOVRA_CACHE"/ppmd-source/*/ 2>/dev/null | while read -r d; do
    [ -f "$d/.complete" ] && echo "${d%/}"; done | sort | tail -n 1)
  echo "$dir"
}

# kovra_configure NAME [cmake args…]: configures build/NAME and builds everything in it.
kovra_configure() {
  kovra_configure_only "$@"
  cmake --build "$kovra_root/build/$1" -j "$kovra_jobs"
}

kovra_configure_only() {
  local name=$1; shift
  cmake -S "$kovra_root" -B "$kovra_root/build/$name" -G Ninja \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DKOVRA_PPMD_SOURCE="$(kovra_ppmd_source)" "$@" >/dev/null
}

kovra_native_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_WERROR=ON)

kovra_build_native() {
  kovra_configure native "${kovra_native_flags[@]}" -DKOVRA_TESTS=ON -DKOVRA_BENCH=ON "$@"
}

# Only kovra-cli, in a tree of its own, without the tests and benchmarks (what the demo needs).
# On a fresh machine the build is the demo's time, all of it spent compiling: the program is
# optimised as the test build's is, but without debug information, which costs a quarter of it.
# It is a unity build, eight sources to a compiler run, because parsing the same standard
# headers again for each source was most of the time (316 against 896 processor seconds). On a
# fresh machine the compiler cache only costs (its misses a fifth more); with --cached, as the
# test run builds it, a warm cache makes it quick.
kovra_build_cli() {
  kovra_configure_only main -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DKOVRA_WERROR=ON -DKOVRA_TESTS=OFF -DKOVRA_BENCH=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
  if [ "${1:-}" = --cached ]; then
    cmake --build "$kovra_root/build/main" -j "$kovra_jobs" --target kovra-cli
  else
    CCACHE_DISABLE=1 cmake --build "$kovra_root/build/main" -j "$kovra_jobs" --target kovra-cli
  fi
}

kovra_build_sanitize() {
  kovra_configure sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DKOVRA_WERROR=ON -DKOVRA_SANITIZE=ON "$@"
}

kovra_build_tsan() {
  kovra_configure tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DKOVRA_WERROR=ON -DKOVRA_TSAN=ON "$@"
}

kovra_build_windows() {
  kovra_configure windows -DCMAKE_TOOLCHAIN_FILE="$kovra_root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKOVRA_WERROR=ON -DKOVRA_MINGW_DEPS="$(kovra_mingw_deps)" \
    -DKOVRA_MINGW_ARGON2="$(kovra_mingw_argon2)" -DKOVRA_MINGW_BROTLI="$(kovra_mingw_brotli)" "$@"
}

kovra_build_fuzz() {
  kovra_configure fuzz -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_FUZZ=ON "$@"
}

# Runs every fuzz target for the given number of seconds, as many side by side as there are
# cores (one after another they took minutes of the test run). Fails when one of them does.
kovra_run_fuzz() {
  local targets=("$kovra_root"/build/fuzz/fuzz/*_fuzz)
  printf '%s\0' "${targets[@]}" | xargs -0 -P "$kovra_jobs" -n 1 "$kovra_root/scripts/fuzz-smoke.sh" "$1"
}

# Runs a command with the Windows build's Wine prefix and one wineserver kept alive for the
# whole run (without it every test start stalls for seconds).
kovra_with_wine() {
  export WINEPREFIX="$kovra_root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$kovra_root/scripts/wine-prefix.sh" "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
  # The first program in a prefix starts Wine's system processes, which would inherit and hold
  # the output pipe of whatever test came first: start them here instead.
  /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null || true
  local rc=0
  "$@" || rc=$?
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  return $rc
}
