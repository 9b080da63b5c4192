#!/bin/sh
# qmtool record and baseline end to end on virtual testers kept in state files: the
# recorded file has the raw-data format; a baseline from it stores the cell (checked by
# reading the tester back); usage errors exit 2, failures exit 1 and write nothing.
#   baseline-cli.sh QMTOOL
set -eu
qmtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
single="sim:single,state=$work/single.state"
multi="sim:multi,state=$work/multi.state"
fail() { echo "$*"; exit 1; }
expect_exit() {  # CODE COMMAND...: the exit code, and the error as the last line on stderr
    code=$1; shift
    set +e; "$@" >out.txt 2>err.txt; got=$?; set -e
    [ "$got" -eq "$code" ] || { echo "exit $got, not $code: $*"; cat err.txt; exit 1; }
    tail -n 1 err.txt | grep -v '^qmtool: title: ' | grep -q '^qmtool: ' ||
        { echo "no error line on stderr: $*"; cat err.txt; exit 1; }
}

# Three rows: positions 0..2, checked, 32 values each, CR LF line ends.
"$qmtool" --device "$single" record --cell 0,0 --rows 3 --out rows.csv 2>/dev/null
[ "$(wc -l < rows.csv)" -eq 3 ] || fail "not three lines"
[ "$(tr -cd '\r' < rows.csv | wc -c)" -eq 3 ] || fail "lines do not end with CR LF"
awk -F, 'NR == 1 && $1 != 0 || NR == 3 && $1 != 2 || $2 != 1 || NF != 34 { exit 1 }' rows.csv ||
    fail "unexpected line layout: $(head -c 120 rows.csv)"

# The mean of column 3 (channel 0) of the three rows becomes the baseline of channel 0,
# the limits follow by offsets; page 250 read back holds it (low byte first).
"$qmtool" --device "$single" baseline --cell 0,0 --from rows.csv --offsets 50,70 >out.txt 2>/dev/null
mean=$(awk -F, '{ s += $3 } END { print int(s / NR) }' rows.csv)
first_u16() {  # PAGE: its first 16-bit value (low byte first)
    hex=$("$qmtool" --device "$single" read-page "$1" | tr -d ' \n')
    echo $(( 0x$(echo "$hex" | cut -c3-4)$(echo "$hex" | cut -c1-2) ))
}
[ "$(first_u16 250)" -eq "$mean" ] || fail "baseline $(first_u16 250), expected $mean"
[ "$(first_u16 251)" -eq $((mean + 70)) ] || fail "upper limit $(first_u16 251), expected $((mean + 70))"
[ "$(first_u16 252)" -eq $((mean - 50)) ] || fail "lower limit $(first_u16 252), expected $((mean - 50))"
g=$("$qmtool" --device "$single" read-page 249 | tr -d ' \n')
[ "$(echo "$g" | cut -c17-18)" = "00" ] || fail "threshold mode not by offsets"

# Multi-board 2 x 3, cell 1,2 (k = 5): live rows, by percentage; block 5 at 0x0600.
"$qmtool" --device "$multi" baseline --cell 1,2 --rows 2 --percentage 20 >out.txt 2>/dev/null
grep -q "^cell 1,2: baseline from 2 rows, limits by 20 %, stored" out.txt || fail "no summary: $(cat out.txt)"

# Usage errors exit 2, failures 1; nothing is written.
cp single.state single.before
expect_exit 2 "$qmtool" --device "$single" record --rows 3
expect_exit 2 "$qmtool" --device "$single" record --cell 0,0 --rows 0
expect_exit 2 "$qmtool" --device "$single" baseline --cell 0,0 --rows 2 --from rows.csv --percentage 5
expect_exit 2 "$qmtool" --device "$single" baseline --cell 0,0 --rows 2
expect_exit 2 "$qmtool" --device "$single" baseline --cell 9,0 --rows 2 --percentage 5
printf '0,1,1,2,3\r\n' > bad.csv
expect_exit 1 "$qmtool" --device "$single" baseline --cell 0,0 --from bad.csv --percentage 5
grep -q "lines 1" err.txt || fail "bad line not named: $(cat err.txt)"
expect_exit 1 "$qmtool" --device "$single" baseline --cell 0,1 --from rows.csv --percentage 5
expect_exit 1 "$qmtool" --device "$single" baseline --cell 0,0 --from missing.csv --percentage 5
expect_exit 1 "$qmtool" --device socket:/nonexistent record --cell 0,0 --rows 1
cmp single.state single.before
echo ok
