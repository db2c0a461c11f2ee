#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Pictures whose width is not a multiple of 16, under valgrind memcheck:
# libswscale reads and writes past the ends of rows, which AddressSanitizer
# cannot see. An MPEG-4 clip of the given size is previewed headerless (its
# size confirmed by one decode) and intact with a contact sheet; both runs
# must finish with no memcheck error. An odd height is converted whole, an
# even one in strips.
#   scaler_memcheck.sh BINARY WIDTH [HEIGHT]
set -euo pipefail
binary=$1
width=$2
height=${3:-240}
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=${width}x${height}:rate=25" -t 0.8 -c:v mpeg4 -vtag XVID -g 5 clip.avi
# The head zeroed up to the movie data: the size comes from the keyframe.
cp clip.avi headless.avi
dd if=/dev/zero of=headless.avi bs=2048 count=1 conv=notrunc status=none

memcheck() {
  local status=0
  valgrind -q --error-exitcode=99 "$binary" "$@" >run.log 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 run.log
    echo "KinotrailC $* ended with status $status at ${width} x ${height}"
    exit 1
  fi
}
memcheck headless.avi headless-preview.avi -c xvid
grep -q "Resolution detected: ${width} x ${height}" run.log || { cat run.log; exit 1; }
memcheck clip.avi sheet-preview.avi -t
[ -s sheet-preview.png ] || { echo "no contact sheet at ${width} x ${height}"; exit 1; }
echo "clean at ${width} x ${height}"
