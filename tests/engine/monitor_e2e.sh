#!/bin/sh
# qmtool monitor on the virtual tester, as a line script would use it: a fault given on
# stdin turns a cell and the outputs to FAIL; clearing it turns them back to PASS.
# Each step waits for the line it expects (polling), never for a fixed time.
set -eu
qmtool=$1
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for WHAT PATTERN [last]: until a line of the output (or its last line) matches.
wait_for() {
    tries=0
    while :; do
        if [ "${3:-}" = last ]; then
            tail -n 1 "$work/out" | grep -q -- "$2" && return 0
        else
            grep -q -- "$2" "$work/out" && return 0
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ]; then  # 30 s: something is wrong
            echo "monitor_e2e: $1: no line matches '$2'" >&2
            tail -n 5 "$work/out" >&2
            exit 1
        fi
        sleep 0.05
    done
}

# run DEVICE FAULT MONITOR-OPTIONS PASS-PATTERN FAIL-PATTERN
run() {
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in"
    : >"$work/out"
    "$qmtool" --device "$1" monitor --seconds 60 $3 <"$work/in" >"$work/out" 2>/dev/null &
    pid=$!
    exec 3>"$work/in"
    wait_for "$1, passing" "$4"
    echo "$2" >&3
    wait_for "$1, faulted" "$5"
    echo "fault clear" >&3
    wait_for "$1, cleared" "$4" last
    kill -TERM "$pid"
    wait "$pid"
    pid=
    exec 3>&-
}

run sim "fault open 3 bridge" "" \
    "cells=PASS failCount=0 ledFail=0 ledPass=1 buzzer=0$" \
    "cells=FAIL failCount=1 ledFail=1 ledPass=0 buzzer=1$"

run sim:multi "fault short 5 cell 4" --json \
    '"failCount":0,"ledFail":0,"ledPass":1,"buzzer":0' \
    '"verdicts":\["PASS","PASS","PASS","PASS","FAIL","PASS"\],"failCount":1,"ledFail":1,"ledPass":0,"buzzer":1'
