#!/bin/sh
# qmtool monitor on the virtual tester, as a line script would use it: a fault given on
# stdin turns a cell and the outputs to FAIL; clearing it turns them back to PASS. A stall
# is a line of its own, and the restarted tester's removal and arrival follow; monitor
# measures again afterwards. With --once the first stall ends it with exit status 1.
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

# follow DEVICE MONITOR-OPTIONS STALL REMOVAL ARRIVAL PASS-PATTERN
follow() {
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in"
    : >"$work/out"
    "$qmtool" --device "$1" monitor --seconds 60 $2 <"$work/in" >"$work/out" 2>/dev/null &
    pid=$!
    exec 3>"$work/in"
    wait_for "$1, passing" "$6"
    echo "restart pause 300" >&3
    echo "stall" >&3
    wait_for "$1, stall" "$3"
    wait_for "$1, removal" "$4"
    wait_for "$1, arrival" "$5"
    # Measuring again after the arrival: a passing line after the arrival line.
    tries=0
    until sed -n "/$5/,\$p" "$work/out" | grep -q -- "$6"; do
        tries=$((tries + 1))
        [ "$tries" -gt 600 ] && { echo "monitor_e2e: $1: no measurement after the arrival" >&2; exit 1; }
        sleep 0.05
    done
    # The events come in this order, each once.
    events=$(grep -o -- 'event[^ ,}]*' "$work/out" | tr '\n' ' ')
    case "$events" in
        *stall*removal*arrival*) ;;
        *) echo "monitor_e2e: $1: events out of order: $events" >&2; exit 1 ;;
    esac
    kill -TERM "$pid"
    wait "$pid"  # exit 0 under set -e
    pid=
    exec 3>&-
}

follow sim "" "event=stall$" "event=removal$" "event=arrival$" \
    "cells=PASS failCount=0 ledFail=0 ledPass=1 buzzer=0$"
follow sim:multi --json '"event":"stall"}' '"event":"removal"}' '"event":"arrival"}' \
    '"failCount":0,"ledFail":0,"ledPass":1,"buzzer":0'

# --once: the first stall ends the run with exit status 1.
rm -f "$work/in" "$work/out"
mkfifo "$work/in"
"$qmtool" --device sim monitor --seconds 60 --once <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
wait_for "once, passing" "cells=PASS"
echo "stall" >&3
status=0
wait "$pid" || status=$?
pid=
exec 3>&-
if [ "$status" -ne 1 ]; then
    echo "monitor_e2e: --once: exit status $status after a stall, expected 1" >&2
    exit 1
fi
grep -q "event=stall" "$work/out" || { echo "monitor_e2e: --once: no stall line" >&2; exit 1; }
