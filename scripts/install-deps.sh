#!/usr/bin/env bash
# Installs every Debian 12 package the station needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
#   install-deps.sh           the station, its tests and tools
#   install-deps.sh windows   the Windows cross-build of the tests (scripts/test-windows.sh):
#                             MinGW-w64 (POSIX threads), GoogleTest's sources, Wine and its launcher
# Cameras: Debian's Qt 6 Multimedia reaches them through GStreamer; the base plugins
# convert and hand over the frames, the good plugins hold the V4L2 source (v4l2src and
# its device list) and the JPEG decoder most USB cameras need.
# The production record reaches a PostgreSQL server through libqt6sql6-psql; the tests
# start a throwaway PostgreSQL 15 cluster of their own (postgresql).
# Chromium (headless) and Python open the line report in a browser for its test.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ "${1:-}" = windows ]; then
  $SUDO apt-get install -y -qq --no-install-recommends \
    cmake ninja-build ccache g++-mingw-w64-x86-64-posix googletest wine64 wine >/dev/null
  exit 0
fi
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev libqt6sql6-sqlite libqt6sql6-psql \
  libhidapi-dev libudev-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang-14 libclang-rt-14-dev ccache \
  fonts-liberation fonts-wqy-microhei \
  xvfb xauth \
  qt6-qpa-plugins libgl1-mesa-dri \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  postgresql chromium python3 >/dev/null
