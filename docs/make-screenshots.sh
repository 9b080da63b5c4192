#!/usr/bin/env bash
# Takes screenshots of the station on the virtual tester under Xvfb (1920 x 1080), for
# both models and both interface languages, and one of the camera window:
#   docs/make-screenshots.sh BUILD_DIR OUT_DIR
# The interface language is the tester's own flag (page 249 byte 0 bit 6), so each run
# gets a virtual tester with a state file whose flag is set as wanted.
set -euo pipefail
build=${1:?build folder}; out=${2:?output folder}
station="$build/src/app/quillometricsmaxi"; tool="$build/src/tool/qmtool"
mkdir -p "$out"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"

for model in single multi; do
  for lang in english chinese; do
    state="$work/$model-$lang.bin"
    uri="sim:$model,state=$state"
    page=$("$tool" --device "$uri" read-page 249 | tr -d ' \n')
    flags=$((16#${page:0:2}))
    if [ "$lang" = english ]; then flags=$((flags | 0x40)); else flags=$((flags & ~0x40)); fi
    "$tool" --device "$uri" write-page 249 "$(printf '%02x' "$flags")${page:2}" >/dev/null
    xvfb-run -a -s "-screen 0 1920x1080x24" \
      "$station" --device "$uri" --no-message-boxes --screenshot "$out/station-$model-$lang.png"
    echo "$out/station-$model-$lang.png"
  done
done

# The camera window on the test-pattern camera, after one snapshot. The station runs
# from a copy in the scratch folder, so the snapshot lands there and not in the build.
cp "$station" "$work/quillometricsmaxi"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$work/quillometricsmaxi" --device sim --no-message-boxes --camera-screenshot "$out/camera.png"
echo "$out/camera.png"
