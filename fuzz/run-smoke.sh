#!/usr/bin/env bash
# Builds the fuzzers (clang, scripts/build.sh fuzz) and runs each for a short smoke time:
# the initialization-file fuzzer from the profile files in fuzz/corpus, the tester-answer
# fuzzer from fuzz/corpus-answers, the raw-data file fuzzer from fuzz/corpus-rawdata, the
# version-information fuzzer from fuzz/corpus-version.
# Exit code non-zero on a crash or a broken promise.
#   fuzz/run-smoke.sh [SECONDS]   (per fuzzer; default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
scripts/build.sh fuzz qm_fuzz_ini qm_fuzz_answers qm_fuzz_rawdata qm_fuzz_version_info
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME SEEDS MAX_LEN: the fuzzer's progress lines go to a log; on failure the log's
# end (with the crash report) is shown, otherwise its final statistics.
run() {
  local name=$1 seeds=$2 maxlen=$3
  mkdir -p "$work/$name"
  cp "$seeds"/* "$work/$name"/ 2>/dev/null || true
  echo "-- $name"
  if ! "build/fuzz/fuzz/$name" -max_total_time="$seconds" -max_len="$maxlen" -print_final_stats=1 \
      "$work/$name" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$name.log" || tail -n 3 "$work/$name.log"
}
run qm_fuzz_ini fuzz/corpus 4096
run qm_fuzz_answers fuzz/corpus-answers 2048
run qm_fuzz_rawdata fuzz/corpus-rawdata 2048
run qm_fuzz_version_info fuzz/corpus-version 4096
