#!/usr/bin/env bash
# Configures and builds one flavour of the project into build/<flavour>.
#   scripts/build.sh [release|asan|tsan|fuzz] [ninja targets...]
#   scripts/build.sh FLAVOUR --configure-only
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}; shift || true
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    opts=(-DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=address -DQM_BUILD_BENCH=OFF) ;;
  tsan)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=thread -DQM_BUILD_BENCH=OFF) ;;
  fuzz)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
                 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
# QM_UNITY_BUILD=ON in the environment: the libraries compile in batches (a quicker whole
# build; scripts/test.sh asks for it).
opts+=(-DQM_UNITY_BUILD="${QM_UNITY_BUILD:-OFF}")
cmake -S . -B "build/$flavour" -G Ninja "${opts[@]}" >/dev/null
[ "${1:-}" = "--configure-only" ] && exit 0
cmake --build "build/$flavour" -j"$(nproc)" ${1:+--target "$@"}
