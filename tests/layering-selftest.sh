#!/bin/sh
# layering.sh must refuse an include against the layers: a tree with one such include
# planted per rule makes it fail and name the file (the real sources are qm_layering's).
#   layering-selftest.sh
set -u
here=$(dirname "$0")
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
plant() {  # FOLDER INCLUDE
    mkdir -p "$tmp/src/$1"
    echo "#include \"$2\"" > "$tmp/src/$1/planted.h"
    out=$(sh "$here/layering.sh" "$tmp")
    if [ $? -eq 0 ] || ! printf '%s\n' "$out" | grep -q "src/$1/planted.h"; then
        echo "layering.sh does not refuse src/$1 including $2"
        status=1
    fi
    rm "$tmp/src/$1/planted.h"
}
plant config  link/CUSBChannel.h
plant config  engine/Station.h
plant dialogs app/TaskQueue.h
plant dialogs tool/ToolCommand.h
plant link    sim/VirtualTester.h
plant link    config/Records.h
plant engine  sim/VirtualTester.h
plant engine  QtWidgets/QWidget
plant display engine/Station.h
plant files   config/Layout.h
plant sim     engine/Station.h
# An allowed include passes.
mkdir -p "$tmp/src/link"
echo '#include "config/Layout.h"' > "$tmp/src/link/allowed.h"
sh "$here/layering.sh" "$tmp" >/dev/null || { echo "layering.sh refuses link including config/Layout.h"; status=1; }
exit $status
