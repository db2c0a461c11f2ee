#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Matroska reading speed on a cut download: 90 s of noisy 1280 x 720 H.264
# with AC-3 (the measured case of broken MKV downloads), cut at 90 %, read
# whole by the walk, then with its first MiB zeroed, with a tenth of its
# 64 KiB pieces zeroed, and with every Cluster ID zeroed (nothing walks past
# the first Cluster: the rate is the scan's own). Set against reading the
# same bytes with cat.
#
#   ROUNDS=5 bench/matroska_scan_bench.sh
#
# The input is page-cached first: the figures are of the reader, not the
# disk. Uses the kinotrail_core library beside the binary of common.sh.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
build=$(dirname "$bin")
core=$build/libkinotrail_core.a
[ -f "$core" ] || { echo "no $core beside $bin" >&2; exit 1; }

helper=$cache/matroska_scan_bench
if [ ! -x "$helper" ] || [ "$root/bench/matroska_scan_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/matroska_scan_bench.cpp" "$core" -pthread -ldl \
    -o "$helper"
fi

clip=$cache/matroska-h264-ac3-1280x720.mkv
if [ ! -s "$clip" ]; then
  echo "Making $(basename "$clip") (once, cached in $cache)..."
  ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=90,noise=alls=12:allf=t \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=90 \
    -c:v libx264 -preset veryfast -g 50 -c:a ac3 -b:a 192k -threads 4 -f matroska "$clip.part"
  mv "$clip.part" "$clip"
fi
cut=$cache/matroska-h264-ac3-1280x720-cut.mkv
make_cut "$clip" "$cut" 90

echo "Input: $cut ($(stat -c %s "$cut") bytes), $(nproc) cores, load: $(uptime | sed 's/.*load average: //')"
for mode in head pieces clusters; do
  [ -s "$cut.$mode" ] || "$helper" damage "$mode" "$cut" "$cut.$mode"
done
for file in "$cut" "$cut.head" "$cut.pieces" "$cut.clusters"; do
  cat "$file" > /dev/null
  echo "$(basename "$file"):"
  "$helper" read "$file" "$rounds" >/dev/null
done
compare "$rounds" cat "cat '$cut.clusters'"
