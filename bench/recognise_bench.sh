#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What a run without -c and without a header spends on telling the codec
# from the bytes (bench/recognise_bench.cpp): the kind of file, the look at
# the first video chunks, and for MS MPEG-4 the decode of one keyframe as
# each version. Headerless 640x480 clips of each family (the first 64 KB
# zeroed), 8 s.
#
#   REPEATS=200 bench/recognise_bench.sh
#
# Target: at most 20 ms a run for everything together.
source "$(dirname "$0")/common.sh"
repeats=${REPEATS:-200}
build=$(dirname "$bin")
core=$build/libkinotrail_core.a
[ -f "$core" ] || { echo "no $core beside $bin" >&2; exit 1; }

helper=$cache/recognise_bench
if [ ! -x "$helper" ] || [ "$root/bench/recognise_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  # shellcheck disable=SC2046
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/recognise_bench.cpp" "$core" -pthread \
    $(pkg-config --cflags --libs libavcodec libavutil libswscale) -ldl -o "$helper"
fi

source_args=(-f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 -g 25)
declare -A family=(
  [xvid]="-c:v mpeg4 -vtag XVID -q:v 3"
  [h264]="-c:v libx264 -preset veryfast -pix_fmt yuv420p"
  [mjpg]="-c:v mjpeg -q:v 4"
  [div3]="-c:v msmpeg4 -q:v 3"
  [mp42]="-c:v msmpeg4v2 -q:v 3"
)
uptime
for name in xvid h264 mjpg div3 mp42; do
  clip=$cache/recognise-$name-640x480.avi
  # shellcheck disable=SC2086
  make_clip "$clip" "${source_args[@]}" ${family[$name]}
  headless=$cache/recognise-$name-640x480-headless.avi
  if [ ! -s "$headless" ]; then
    cp "$clip" "$headless"
    dd if=/dev/zero of="$headless" bs=65536 count=1 conv=notrunc status=none
  fi
  case $name in
    div3 | mp42) "$helper" "$headless" "$repeats" 640 480 >/dev/null ;;
    *) "$helper" "$headless" "$repeats" >/dev/null ;;
  esac
done
uptime
