#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package of KinotrailC (binary, man page, README, copyright,
# changelog, bash completion): installs what is missing, builds into
# ./build-package (or $BUILD_DIR) without the test suite, and runs cpack
# there. Prints the package's path; install it with
#   sudo apt install ./build-package/kinotrail_<version>_<arch>.deb
# (or dpkg -i, when FFmpeg's libraries are already there), then: man KinotrailC
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-package}
CMAKE_EXTRA_ARGS="-DKINOTRAIL_TESTS=OFF ${CMAKE_EXTRA_ARGS:-}" scripts/setup.sh
rm -f "$BUILD_DIR"/kinotrail_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log"; exit 1; }
ls "$PWD/$BUILD_DIR"/kinotrail_*.deb
