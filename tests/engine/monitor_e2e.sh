#!/bin/sh
# qmtool monitor on the virtual tester, as a line script would use it: a fault given on
# stdin turns a cell and the outputs to FAIL; clearing it turns them back to PASS.
set -eu
qmtool=$1

run() {  # device, fault, further monitor options; prints monitor's lines
    (sleep 1; echo "$2"; sleep 1; echo "fault clear") | "$qmtool" --device "$1" monitor --seconds 4 $3 2>/dev/null
}
expect() {  # what, pattern, text
    if ! printf '%s\n' "$3" | grep -q -- "$2"; then
        echo "monitor_e2e: $1: no line matches '$2'" >&2
        printf '%s\n' "$3" | tail -n 5 >&2
        exit 1
    fi
}

out=$(run sim "fault open 3 bridge" "")
expect "single, faulted" "cells=FAIL failCount=1 ledFail=1 ledPass=0 buzzer=1$" "$out"
expect "single, cleared" "cells=PASS failCount=0 ledFail=0 ledPass=1 buzzer=0$" "$(printf '%s\n' "$out" | tail -n 1)"

out=$(run sim:multi "fault short 5 cell 4" --json)
expect "multi, faulted" '"verdicts":\["PASS","PASS","PASS","PASS","FAIL","PASS"\],"failCount":1,"ledFail":1,"ledPass":0,"buzzer":1' "$out"
expect "multi, cleared" '"failCount":0,"ledFail":0,"ledPass":1,"buzzer":0' "$(printf '%s\n' "$out" | tail -n 1)"
