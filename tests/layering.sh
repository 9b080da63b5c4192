#!/bin/sh
# The layers, as the include lines show them: each folder of src/ may not include the
# folders listed for it (a lower layer never knows a higher one).
#   layering.sh SOURCE_DIR
set -u
src=$1/src
status=0
check() {  # FOLDER FORBIDDEN-INCLUDE-PATTERN WHY [ALLOWED-INCLUDE]
    found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)" "$src/$1" 2>/dev/null |
            grep -vF "${4:-//no exception//}")
    if [ -n "$found" ]; then
        echo "src/$1 must not include $2 ($3):"
        echo "$found"
        status=1
    fi
}
upper='app/|tool/|dialogs/|update/|camera/|record/|report/'
check files  "link/|sim/|devices/|config/|display/|engine/|$upper" "the save path stands alone"
check platform "files/|link/|sim/|devices/|config/|display/|engine/|resources/|$upper|Q[A-Z]" "the system's calls know nothing of the station, and no Qt; every layer may use them"
check link   "sim/|devices/|config/|display/|engine/|$upper" "the link knows no particular tester; of config only the memory map" '"config/Layout.h"'
check sim    "devices/|display/|engine/|$upper" "the virtual tester is a tester, not a station"
check config "link/|sim/|devices/|display/|engine/|$upper" "records and profiles know no link, no simulator and no engine; moving them to and from a tester is engine work"
check display "sim/|devices/|engine/|$upper" "the display knows no engine"
check engine "sim/|devices/|$upper|QtWidgets|QWidget|QDialog|QMainWindow" "the engine knows no simulator and no widget"
check dialogs "app/|tool/" "the dialogs know neither the station's window nor qmtool, which both use them"
check record "report/" "the record knows no report built on it"
check report "sim/|devices/|engine/|link/|app/|tool/|dialogs/|update/|camera/|QtWidgets|QSql" "the report reads the record; only its queries know Qt SQL" "ReportQueries.cpp"
exit $status
