#!/usr/bin/env bash
# Mutation testing: makes the deliberate faults of scripts/mutation-faults.txt one at a
# time in a copy of the checkout, rebuilds it incrementally and runs the tests. A fault
# is caught when the build fails or a test fails twice in a row (a test that fails once
# and then passes is flaky and does not count); otherwise it is missed.
#
#   scripts/mutation.sh [--only REGEX] [--quick] [--check] [--list FILE] [--dir DIR] [--jobs N]
#
#   --only REGEX  only the faults whose line matches REGEX (grep -E)
#   --quick       run only each fault's own tests, not the whole suite after them
#   --check       build nothing: only tell whether each sed expression still changes its file
#   --list FILE   another fault list (default: mutation-faults.txt beside this script)
#   --dir DIR     where the copy and its build live (default: build/mutation of this
#                 checkout, ignored by git); kept between runs, so later runs rebuild
#                 only what changed. The copy builds in DIR/tree/build/mutation, two
#                 levels below its sources as the usual build folders are, so ccache
#                 (with a base_dir above both) serves it from the usual builds' objects
#   --jobs N      build and test jobs (default 2)
#
# The copy is a shared clone of this checkout's committed HEAD: uncommitted changes are
# not part of the run. The working tree is never touched.
#
# The fault list: one fault a line, four or five fields separated by " | ":
#   FILE | SED EXPRESSION | WHAT IT BREAKS | TESTS (ctest -R regex) [| KNOWN MISS: why]
# A fault whose sed expression changes nothing is an error, as is a tests regex that
# matches no test. Exit status: 0 when every fault was caught or is a known miss, 1 when
# some fault was missed unexplained or could not be applied, 2 for a wrong command line
# or a copy that does not build or pass without faults.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
list="$root/scripts/mutation-faults.txt"
only=""
quick=0
check=0
jobs=2
dir="$root/build/mutation"
while [ $# -gt 0 ]; do
    case "$1" in
        --only) only=${2:?--only needs a regex}; shift 2 ;;
        --quick) quick=1; shift ;;
        --check) check=1; shift ;;
        --list) list=${2:?--list needs a file}; shift 2 ;;
        --dir) dir=${2:?--dir needs a folder}; shift 2 ;;
        --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
        -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "mutation.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
[ -r "$list" ] || { echo "mutation.sh: cannot read the fault list $list" >&2; exit 2; }

# ---- the fault list --------------------------------------------------------------------
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }
# Sets file, expr, what, tests and reason from one line of the list. The sed expression
# may itself hold " | ": it is everything between the first field and the last ones.
parse_fault() {
    local -a f
    IFS=$'\x1f' read -r -a f <<<"${1// | /$'\x1f'}"
    file="" expr="" what="" tests="" reason=""
    local n=${#f[@]}
    [ "$n" -ge 4 ] || return 0
    if [[ "$(trim "${f[n-1]}")" == "known miss:"* ]]; then
        reason=$(trim "${f[n-1]#*known miss:}"); n=$((n - 1))
    fi
    file=$(trim "${f[0]}"); tests=$(trim "${f[n-1]}"); what=$(trim "${f[n-2]}")
    local i joined=${f[1]}
    for ((i = 2; i < n - 2; i++)); do joined+=" | ${f[i]}"; done
    expr=$(trim "$joined")
}

mapfile -t lines < <(grep -vE '^[[:space:]]*(#|$)' "$list" | { if [ -n "$only" ]; then grep -E -- "$only"; else cat; fi; })
total=${#lines[@]}
[ "$total" -gt 0 ] || { echo "mutation.sh: no fault selected" >&2; exit 2; }


# --check: only whether every selected sed expression still changes its file (at HEAD).
if [ $check = 1 ]; then
    bad=0 n=0
    for line in "${lines[@]}"; do
        n=$((n + 1)); parse_fault "$line"
        if [ -z "$tests" ]; then echo "[$n] ERROR a line needs FILE | SED | WHAT | TESTS: $line"; bad=1; continue; fi
        if ! before=$(git -C "$root" show "HEAD:$file" 2>/dev/null); then echo "[$n] ERROR no file $file"; bad=1; continue; fi
        if ! after=$(printf '%s\n' "$before" | sed -e "$expr" 2>&1); then echo "[$n] ERROR sed: $after ($file)"; bad=1; continue; fi
        if [ "$before" = "$after" ]; then echo "[$n] ERROR '$expr' changes nothing in $file ($what)"; bad=1
        else echo "[$n] ok    $file: $what ($(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -c '^>') line(s))"; fi
    done
    exit $bad
fi

tree="$dir/tree"
build="$tree/build/mutation"
log="$dir/log"
mkdir -p "$dir" "$log"

# ---- the copy: a shared clone at this checkout's HEAD, its build folder kept -----------
commit=$(git -C "$root" rev-parse HEAD) || exit 2
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes in $root are not part of this run (it mutates $commit)"
fi
if [ ! -d "$tree/.git" ]; then
    git clone -q --shared --no-checkout "$root" "$tree" || exit 2
fi
git -C "$tree" checkout -q -f --detach "$commit" || exit 2
git -C "$tree" clean -q -f -d -x -e build/ || exit 2

export QT_QPA_PLATFORM=offscreen
build_copy() {  # LOGFILE [TARGETS...] (none: everything)
    local out=$1; shift
    { cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_BENCH=OFF >/dev/null &&
      nice cmake --build "$build" -j"$jobs" ${1:+--target "$@"}; } >"$out" 2>&1
}
# The build targets a fault's tests need: each test's own executable; a script test
# drives qmtool.
targets_of() {  # REGEX
    local t
    for t in $(ctest --test-dir "$build" -N -R "$1" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'); do
        if grep -qx -- "$t" "$dir/targets"; then echo "$t"; else echo qmtool; fi
    done | sort -u
}
# Runs ctest with the given selection; the names of the failed tests go to FAILED.
run_tests() {  # LOGFILE ctest-arguments...
    local out=$1; shift
    nice ctest --test-dir "$build" -j"$jobs" --timeout 180 --output-on-failure "$@" >"$out" 2>&1
}
failed_tests() {  # LOGFILE
    sed -n 's/^[[:space:]]*[0-9]\{1,\} - \([^ ]*\) (.*/\1/p' "$1" | sort -u | paste -sd' ' -
}
count_tests() {  # REGEX
    ctest --test-dir "$build" -N -R "$1" 2>/dev/null | sed -n 's/^Total Tests: //p'
}

echo "building the copy at $commit in $tree ..."
if ! build_copy "$log/baseline-build.txt"; then
    echo "mutation.sh: the copy does not build without faults; see $log/baseline-build.txt" >&2
    exit 2
fi
ninja -C "$build" -t targets all 2>/dev/null | sed 's/:.*//' >"$dir/targets"

# Without faults, the tests must pass, or every fault would look caught.
union=""
for line in "${lines[@]}"; do
    parse_fault "$line"
    [ -z "$tests" ] || union="${union:+$union|}$tests"
done
if [ $quick = 1 ]; then sel=(-R "$union"); else sel=(); fi
echo "running $([ $quick = 1 ] && echo "the faults' tests" || echo 'the suite') without faults ..."
if ! run_tests "$log/baseline-tests.txt" "${sel[@]}"; then
    echo "mutation.sh: without faults these tests fail: $(failed_tests "$log/baseline-tests.txt"); see $log/baseline-tests.txt" >&2
    exit 2
fi
echo "$total fault(s); each: build, its own tests$([ $quick = 1 ] || echo ', then the whole suite')"
echo

caught=0 missed=0 known=0 errors=0 n=0
missed_list=()
for line in "${lines[@]}"; do
    n=$((n + 1))
    parse_fault "$line"
    tag=$(printf '[%2d/%d]' "$n" "$total")
    flog="$log/fault-$n"
    if [ -z "$file" ] || [ -z "$expr" ] || [ -z "$what" ] || [ -z "$tests" ]; then
        echo "$tag ERROR   a line needs FILE | SED | WHAT | TESTS: $line"; errors=$((errors + 1)); continue
    fi
    if [ ! -f "$tree/$file" ]; then
        echo "$tag ERROR   no file $file ($what)"; errors=$((errors + 1)); continue
    fi
    if [ "$(count_tests "$tests")" = "" ] || [ "$(count_tests "$tests")" = "0" ]; then
        echo "$tag ERROR   no test matches '$tests' ($file: $what)"; errors=$((errors + 1)); continue
    fi
    cp "$tree/$file" "$dir/original"
    if ! sed -i -e "$expr" "$tree/$file" 2>"$flog-sed.txt"; then
        echo "$tag ERROR   sed refuses '$expr': $(head -1 "$flog-sed.txt") ($file: $what)"
        git -C "$tree" checkout -q -- "$file"; errors=$((errors + 1)); continue
    fi
    if cmp -s "$dir/original" "$tree/$file"; then
        echo "$tag ERROR   '$expr' changes nothing in $file ($what): the code moved on, mend the list"
        errors=$((errors + 1)); continue
    fi
    diff -u "$dir/original" "$tree/$file" >"$flog-diff.txt"

    # First the fault's own tests (only their targets built), then everything and the rest
    # of the suite.
    verdict="" by=""
    stages=("$tests")
    [ $quick = 1 ] || stages+=("")
    for stage in "${stages[@]}"; do
        if [ -n "$stage" ]; then
            mapfile -t need < <(targets_of "$stage"); sel=(-R "$stage")
        else
            need=(); sel=(-E "$tests")
        fi
        if ! build_copy "$flog-build.txt" "${need[@]}"; then
            verdict=caught by="compile error"
            break
        fi
        if ! run_tests "$flog-tests.txt" "${sel[@]}"; then
            failing=$(failed_tests "$flog-tests.txt")
            # Confirm: the failed tests fail again.
            if [ -n "$failing" ] && ! run_tests "$flog-rerun.txt" -R "^($(echo "$failing" | tr ' ' '|'))\$"; then
                verdict=caught by="$(failed_tests "$flog-rerun.txt")"
                break
            fi
            by="flaky: $failing failed once, then passed"
        fi
    done
    [ -n "$verdict" ] || verdict=missed
    git -C "$tree" checkout -q -- "$file"

    if [ "$verdict" = caught ]; then
        caught=$((caught + 1))
        echo "$tag caught  $file: $what  [$by]"
        [ -z "$reason" ] || echo "         (listed as a known miss; it is caught now: drop the reason from the list)"
    elif [ -n "$reason" ]; then
        known=$((known + 1))
        echo "$tag missed  $file: $what  [known: $reason]${by:+ ($by)}"
    else
        missed=$((missed + 1))
        missed_list+=("$file: $what")
        echo "$tag MISSED  $file: $what${by:+ ($by)}"
    fi
done

# The restored files are newer than their objects: the next run rebuilds them.

applied=$((caught + missed + known))
echo
echo "caught $caught, missed $((missed + known)) ($known of them known misses), errors $errors, of $total"
if [ "$applied" -gt 0 ]; then
    echo "score: $caught/$applied caught ($((100 * caught / applied)) %)"
fi
for m in "${missed_list[@]}"; do echo "unexplained miss: $m"; done
echo "logs: $log"
[ "$missed" -eq 0 ] && [ "$errors" -eq 0 ]
