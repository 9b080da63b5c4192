#!/usr/bin/env bash
# Fresh Debian 12 machine: installs the dependencies, builds, and starts the station on
# the virtual tester. Extra arguments go to the station.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
if [ -x build/release/src/app/quillometricsmaxi ]; then
  exec build/release/src/app/quillometricsmaxi --device "${QM_DEVICE:-sim}" "$@"
else
  build/release/src/tool/qmtool --device "${QM_DEVICE:-sim}" info
  exec build/release/src/tool/qmtool --device "${QM_DEVICE:-sim}" raw --count 10
fi
