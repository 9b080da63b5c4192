#!/bin/sh
# The line report as a person sees it: the hand-made line (LineFixture.h) into a record
# file, its report page, then headless Chromium opens the page (after a control page that
# proves the checks see a request and a script error), takes a screenshot and checks the
# page made no request and had no script error; the figures it shows equal
# `qmtool record-log stats` on the same file.
#   report-browser.sh QMTOOL FIXTURE_WRITER OUT_DIR      (OUT_DIR/report.png: the screenshot)
set -eu
qmtool=$1; writer=$2; out=$3
here=$(cd "$(dirname "$0")" && pwd)
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
    echo "report-browser: chromium is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"
"$writer" "$out/line.sqlite"
"$qmtool" record-log --file "$out/line.sqlite" report --html "$out/report.html" --lang en
"$qmtool" record-log --file "$out/line.sqlite" stats > "$out/stats.txt"
python3 "$here/page_check.py" --chromium "$browser" --control "$here/control.html" --page "$out/report.html" \
    --screenshot "$out/report.png" --figures "$out/figures.json"
python3 - "$out/stats.txt" "$out/figures.json" "$out/report.png" <<'PY'
import json, struct, sys
stats = dict(line.split(": ", 1) for line in open(sys.argv[1]).read().splitlines() if ": " in line)
shown = json.load(open(sys.argv[2]))
wrong = []
for name in ("units", "passed", "failed", "retests", "load"):
    if name in stats and shown.get(name) != stats[name]:
        wrong.append(f"{name}: page {shown.get(name)!r}, stats {stats[name]!r}")
# "first-pass yield: 42.9 % (3 of 7)" against the page's "42.9 %"
if not stats["first-pass yield"].startswith(shown.get("first-pass-yield", "?")):
    wrong.append(f"first-pass yield: page {shown.get('first-pass-yield')!r}, stats {stats['first-pass yield']!r}")
png = open(sys.argv[3], "rb").read()
width, height = struct.unpack(">II", png[16:24])
if png[:8] != b"\x89PNG\r\n\x1a\n" or width != 1280 or height < 600:
    wrong.append(f"screenshot: {width} x {height}")
for w in wrong:
    print("report-browser: " + w, file=sys.stderr)
sys.exit(1 if wrong else 0)
PY
echo "report-browser: page clean, figures equal record-log stats, screenshot $out/report.png"
