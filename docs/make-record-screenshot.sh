#!/usr/bin/env bash
# The README's picture of the station while it records: a virtual multi-board tester
# served on a socket (so that a fault can be injected from here), the station with a
# fresh record file, three scanned serials typed with xdotool (the second and third
# after channel 7 of cell 1,2 opened, each followed by a panel swap), then a grab of the
# screen.
#   docs/make-record-screenshot.sh BUILD_DIR OUT.png      (needs xvfb, xdotool, imagemagick)
set -euo pipefail
build=$(realpath "${1:?build folder}"); out=$(realpath -m "${2:?output png}")
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkfifo "$work/control"
"$build/src/tool/qmtool" serve-sim "$work/tester.sock" --model multi < "$work/control" > /dev/null &
server=$!
exec 3> "$work/control"
trap 'exec 3>&-; kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -S "$work/tester.sock" ] && break; sleep 0.1; done

cat > "$work/session.sh" <<SESSION
set -e
"$build/src/app/quillometricsmaxi" --device socket:$work/tester.sock --no-message-boxes \
  --record "$work/record.sqlite" &
station=\$!
sleep 5
# No window manager: give the station's window the keyboard focus directly.
xdotool search --sync --onlyvisible --class quillometricsmaxi windowfocus --sync
scan() { xdotool type --delay 40 "\$1"; xdotool key Return; sleep 2; }
# The operator takes the tested panel out and seats the next one after each scan.
swap() { echo "panel out" >&3; sleep 0.5; echo "panel in" >&3; sleep 1; }
scan 12345
echo "fault open 7 cell 5" >&3
sleep 1
scan 12346; swap
scan 12345; swap
import -window root "$out"
kill \$station; wait \$station || true
SESSION
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/session.sh"
echo "$out"
