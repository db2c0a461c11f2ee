#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole test suite: installs what is missing, then
#   1. builds into ./build (or $BUILD_DIR) and runs every test;
#   2. builds into ./build-asan with AddressSanitizer and UndefinedBehavior-
#      Sanitizer and runs every test again (its tests run its own binary);
#   3. runs each fuzz target briefly ($FUZZ_SECONDS each, 12 by default).
# Every stage runs even when an earlier one failed; the status says whether
# all passed.
set -euo pipefail
cd "$(dirname "$0")/.."
KINOTRAIL_NEED_CLANG=1 KINOTRAIL_NO_BUILD=1 scripts/setup.sh
jobs=$(nproc)
failed=()
stage() { echo; echo "== $* ($(date +%T))"; }

stage "Tests, normal build"
scripts/setup.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$jobs" || failed+=("tests")

stage "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan CMAKE_EXTRA_ARGS="-DKINOTRAIL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo" scripts/setup.sh
# A sanitizer report ends the process with status 86, so that it never
# passes for the program's own exit status 1. Leaks inside third-party
# libraries (none known today) go in the suppression file, never ours.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="exitcode=86:halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="exitcode=86:suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
# The sanitized build runs several times slower; time limits that catch
# hangs are stretched to match.
KINOTRAIL_TIME_SCALE=4 ctest --test-dir build-asan --output-on-failure -j"$jobs" || failed+=("sanitizer tests")
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

stage "Fuzz targets, ${FUZZ_SECONDS:-12} s each"
scripts/fuzz.sh "${FUZZ_SECONDS:-12}" || failed+=("fuzzing")

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All stages passed."
