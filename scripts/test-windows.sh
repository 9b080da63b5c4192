#!/usr/bin/env bash
# The Windows stage of the tests: cross-compiles the Qt-free libraries (platform, files,
# link, config, sim, devices, display model, engine) and their tests for 64-bit Windows
# with MinGW-w64, and runs the tests under Wine, headless, in a fresh Wine prefix.
# Left out: whatever needs Qt (no Qt for this target here), the hid backend (no Windows
# build of hidapi here), the socket tests that speak POSIX sockets themselves, and
# the tests of the POSIX save path (files/SaveFilePosix.cpp).
#   scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
if [ -z "${QM_SKIP_INSTALL:-}" ]; then
  scripts/install-deps.sh windows
  # Wine's launcher may be missing when only wine64 is there; it then lives here.
  [ -x /usr/bin/wine ] || { echo "test-windows.sh: no wine launcher (package 'wine')" >&2; exit 1; }
fi
jobs=$(nproc)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
build=$root/build/windows
gtest_build=$root/build/windows-gtest

# GoogleTest from Debian's sources (package googletest), built once for the target.
if [ ! -f "$gtest_build/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for MinGW-w64"
  cmake -S /usr/src/googletest -B "$gtest_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INSTALL_PREFIX="$gtest_build/install" >/dev/null
  cmake --build "$gtest_build" -j"$jobs" --target install >/dev/null
fi

echo "== cross-build for Windows (MinGW-w64)"
# -O2 as on Linux: quicker to build than Release's -O3, and without GCC 12's false -Wrestrict alarms.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DQM_CORE_ONLY=ON -DQM_WITH_HIDAPI=OFF -DQM_BUILD_BENCH=OFF -DQM_UNITY_BUILD="${QM_UNITY_BUILD:-OFF}" \
  -DGTest_DIR="$gtest_build/install/lib/cmake/GTest" >/dev/null
cmake --build "$build" -j"$jobs"

echo "== tests under Wine"
prefix=$(mktemp -d)
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or Gecko prompts
unset DISPLAY WAYLAND_DISPLAY
wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE e2e "$@"  # e2e: qmtool, not built here
echo "== Windows stage passed in $(( $(date +%s) - start )) s"
