#!/usr/bin/env bash
# The README's picture of a line report: a production run of three stations on virtual
# multi-board testers recorded into one record file by `qmtool produce`, then the report
# of that run opened in headless Chromium and captured whole.
#   docs/make-report-screenshot.sh BUILD_DIR OUT.png [UNITS_PER_BATCH]   (needs chromium)
# Each virtual tester is served on a socket so that faults can be set from here between
# batches of serials: line-2 gets channel 7 of cell 5 opened, line-3 channel 20 of cell 1
# shorted and, later, channel 3 of cell 4 opened; a few serials come round again as
# retests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?build folder}"); out=$(realpath -m "${2:?output png}"); per=${3:-12}
tool="$build/src/tool/qmtool"
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
servers=()
cleanup() {
  for k in 1 2 3; do eval "exec $((k + 2))>&-" 2>/dev/null || true; done
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
record="$work/line.sqlite"

for k in 1 2 3; do
  mkfifo "$work/control-$k"
  "$tool" serve-sim "$work/tester-$k.sock" --model multi --seed "$k" < "$work/control-$k" > /dev/null &
  servers+=($!)
  eval "exec $((k + 2))> \"$work/control-$k\""
done
for _ in $(seq 100); do
  [ -S "$work/tester-1.sock" ] && [ -S "$work/tester-2.sock" ] && [ -S "$work/tester-3.sock" ] && break
  sleep 0.1
done
# The record file made once, before three stations write to it at the same time.
"$tool" record-log --file "$record" stats > /dev/null 2>&1 || true

batch() {  # STATION FIRST-NUMBER: PER serials, every fifth one a retest of an earlier one
  local k=$1 from=$2
  for n in $(seq "$from" $((from + per - 1))); do
    echo "PNL-$k-$(printf %04d "$n")"
    if [ $((n % 5)) -eq 0 ]; then echo "PNL-$k-$(printf %04d $((n - 2)))"; fi
  done > "$work/serials-$k-$from.txt"
  "$tool" --device "socket:$work/tester-$k.sock" produce --record "$record" --station "line-$k" \
    --serials "$work/serials-$k-$from.txt" > /dev/null 2>&1
}
fault() {  # STATION COMMAND...
  echo "${*:2}" >&$(($1 + 2))
}
station() {  # STATION FAULT-1 FAULT-2
  local k=$1
  batch "$k" 1
  [ -n "$2" ] && fault "$k" "$2"
  batch "$k" $((per + 1))
  fault "$k" fault clear
  batch "$k" $((2 * per + 1))
  [ -n "$3" ] && fault "$k" "$3"
  batch "$k" $((3 * per + 1))
  fault "$k" fault clear
}
station 1 "" "" &
s1=$!
station 2 "fault open 7 cell 5" "" &
s2=$!
station 3 "fault short 20 cell 1" "fault open 3 cell 4" &
s3=$!
wait $s1 $s2 $s3

"$tool" record-log --file "$record" stats
"$tool" record-log --file "$record" report --html "$work/report.html" --lang en
python3 "$here/../tests/report/page_check.py" --chromium "$(command -v chromium)" --page "$work/report.html" \
  --screenshot "$out"
echo "$out"
