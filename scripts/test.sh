#!/usr/bin/env bash
# Fresh Debian 12 machine: installs the dependencies, builds and runs every test:
# the whole suite, the record's PostgreSQL cases against a throwaway cluster, the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer
# with LeakSanitizer,
# the link and concurrency tests under ThreadSanitizer, and a short fuzzing smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build and test (release)"
scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== record on a real PostgreSQL server (a throwaway cluster, stopped at the end)"
scripts/with-postgres.sh ctest --test-dir build/release --output-on-failure -L postgres

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
scripts/build.sh asan
# LeakSanitizer is on: a leak in our code fails the run. Suppressions name third-party
# libraries only (each with its reason in the file).
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0" \
  QT_NO_GLIB=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== build and test (ThreadSanitizer: link and concurrency tests)"
# Only the programs of those tests are built: they are Qt-free, the rest needs no TSan run.
scripts/build.sh tsan --configure-only
mapfile -t tsan_targets < <(ctest --test-dir build/tsan -N -L 'link|concurrency' | awk '/Test +#/ {print $3}')
scripts/build.sh tsan "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L 'link|concurrency'

if [ -f fuzz/run-smoke.sh ]; then
  echo "== fuzzing smoke run"
  fuzz/run-smoke.sh
fi
echo "== all tests passed"
