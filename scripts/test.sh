#!/usr/bin/env bash
# Fresh Debian 12 machine: installs the dependencies, builds and runs every test:
# the whole suite, the record's PostgreSQL cases against a throwaway cluster, the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer
# with LeakSanitizer,
# the link and concurrency tests under ThreadSanitizer, the Qt-free libraries' tests
# cross-built for Windows and run under Wine, and a short fuzzing smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export QM_UNITY_BUILD=ON  # whole builds from scratch: the libraries compile in batches
jobs=$(nproc)
# stage TITLE: names the next stage and tells how long the one before took (CI has 30 min).
stage_start=$SECONDS
stage() {
  echo "== ($((SECONDS - stage_start)) s) $1"
  stage_start=$SECONDS
}

stage "build and test (release)"
scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j"$jobs"

stage "record on a real PostgreSQL server (a throwaway cluster, stopped at the end)"
scripts/with-postgres.sh ctest --test-dir build/release --output-on-failure -L postgres

stage "build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/build.sh asan
# LeakSanitizer is on: a leak in our code fails the run. Suppressions name third-party
# libraries only (each with its reason in the file).
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0" \
  QT_NO_GLIB=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

stage "build and test (ThreadSanitizer: link and concurrency tests)"
# Only the programs of those tests are built: they are Qt-free, the rest needs no TSan run.
scripts/build.sh tsan --configure-only
mapfile -t tsan_targets < <(ctest --test-dir build/tsan -N -L 'link|concurrency' | awk '/Test +#/ {print $3}')
scripts/build.sh tsan "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L 'link|concurrency'

stage "build and test (Windows: MinGW-w64 cross-build under Wine)"
scripts/test-windows.sh

if [ -f fuzz/run-smoke.sh ]; then
  stage "fuzzing smoke run"
  fuzz/run-smoke.sh 10
fi
stage "all tests passed in $SECONDS s"
