#!/usr/bin/env bash
# Builds the initialization-file fuzzer (clang, scripts/build.sh fuzz) and runs it for a
# short smoke time, starting from the profile files in the tests. Exit code non-zero on
# a crash or a broken promise.
#   fuzz/run-smoke.sh [SECONDS]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
scripts/build.sh fuzz qm_fuzz_ini
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp fuzz/corpus/* "$corpus"/ 2>/dev/null || true
# The fuzzer's progress lines go to a log; on failure the log's end (with the crash
# report) is shown, otherwise its final statistics.
log=$(mktemp)
trap 'rm -rf "$corpus" "$log"' EXIT
if ! build/fuzz/fuzz/qm_fuzz_ini -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
