#!/usr/bin/env bash
# The README's picture of a line report: a production run of three stations on virtual
# multi-board testers, recorded headless by `qmtool produce` into one record file, then
# the report of that run opened in headless Chromium and captured whole.
#   docs/make-report-screenshot.sh BUILD_DIR OUT.png [UNITS_PER_STATION]   (needs chromium)
# Each virtual tester is served on a socket, so faults can be injected from here: line-2
# gets channel 7 of cell 5 opened for part of its run, line-3 a drifting channel 20 of
# cell 1 and later a shorted channel 3 of cell 4; a few serials come round twice.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?build folder}"); out=$(realpath -m "${2:?output png}"); per=${3:-60}
tool="$build/src/tool/qmtool"
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for fd in 3 4 5; do eval "exec $fd>&-" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Three virtual testers, each with a control fifo on fd 3, 4, 5.
for k in 1 2 3; do
  mkfifo "$work/control-$k"
  "$tool" serve-sim "$work/tester-$k.sock" --model multi --seed "$k" < "$work/control-$k" > /dev/null &
  pids+=($!)
  eval "exec $((k + 2))> \"$work/control-$k\""
done
for _ in $(seq 100); do
  [ -S "$work/tester-1.sock" ] && [ -S "$work/tester-2.sock" ] && [ -S "$work/tester-3.sock" ] && break
  sleep 0.1
done

# Serials: PNL-K-NNNN; every 17th one is a panel that comes back for a retest.
serials() {  # STATION
  for n in $(seq "$per"); do
    echo "PNL-$1-$(printf %04d "$n")"
    if [ $((n % 17)) -eq 0 ]; then echo "PNL-$1-$(printf %04d $((n - 3)))"; fi
  done
}
for k in 1 2 3; do serials "$k" > "$work/serials-$k.txt"; done

# The faults, part way through the run.
( sleep 4; echo "fault open 7 cell 5" >&4; sleep 8; echo "fault clear" >&4 ) &
pids+=($!)
( sleep 2; echo "fault drift 20 5 cell 1" >&5; sleep 10; echo "fault clear" >&5; echo "fault short 3 cell 4" >&5;
  sleep 3; echo "fault clear" >&5 ) &
pids+=($!)

producers=()
for k in 1 2 3; do
  "$tool" produce --device "socket:$work/tester-$k.sock" --record "$work/line.sqlite" --station "line-$k" \
    --serials "$work/serials-$k.txt" > "$work/produce-$k.log" 2>&1 &
  producers+=($!)
done
for p in "${producers[@]}"; do wait "$p"; done

"$tool" record-log --file "$work/line.sqlite" stats
"$tool" record-log --file "$work/line.sqlite" report --html "$work/report.html" --lang en
python3 "$here/../tests/report/page_check.py" --chromium "$(command -v chromium)" --page "$work/report.html" \
  --screenshot "$out"
echo "$out"
