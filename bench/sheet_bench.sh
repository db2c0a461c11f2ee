#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The contact sheet (-t) on cut downloads of 640 x 480 (size from the file's
# own header): the cost it adds to a run, against ffmpeg tiling the
# keyframes of the same input into one PNG
# (ffmpeg -skip_frame nokey ... -vf tile). Two files: div3 with a keyframe
# every 2 s, and Xvid of long groups of pictures (one keyframe every 12 s),
# where each tile decodes forward from its keyframe.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

bench_one() {
  local name=$1 cut=$2
  cat "$cut" > /dev/null  # page-cache the input
  echo "Input $name: $cut ($(stat -c %s "$cut") bytes), $(nproc) cores"
  compare "$rounds" \
    preview "'$bin' '$cut' '$out/p.avi'" \
    preview-and-sheet "'$bin' '$cut' '$out/s.avi' -t" \
    ffmpeg-tile "ffmpeg -nostdin -y -v error -skip_frame nokey -i '$cut' -vf 'scale=240:-1,tile=4x4' -frames:v 1 '$out/f.png'"
  local sheet
  sheet=$(awk -v a="${MEDIAN[preview-and-sheet]}" -v b="${MEDIAN[preview]}" 'BEGIN { printf "%.4f", a - b }')
  echo "  sheet's own cost (preview-and-sheet - preview): $sheet s"
  echo "  ratio sheet's cost / ffmpeg-tile: $(ratio "$sheet" "${MEDIAN[ffmpeg-tile]}")  (target <= 2.0)"
}

div3=$cache/sheet-div3.avi
make_clip "$div3" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=60 \
  -c:v msmpeg4 -vtag div3 -g 50 -q:v 3
make_cut "$div3" "$cache/sheet-div3-cut.avi" 90
bench_one div3 "$cache/sheet-div3-cut.avi"

xvid=$cache/sheet-xvid-longgop.avi
make_clip "$xvid" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=80 \
  -c:v mpeg4 -vtag XVID -g 300 -bf 0 -q:v 4
make_cut "$xvid" "$cache/sheet-xvid-longgop-cut.avi" 90
bench_one xvid-long-gop "$cache/sheet-xvid-longgop-cut.avi"
