#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The contact sheet (-t) on a cut download of 640 x 480 with 30 keyframes
# (size from the file's own header): the cost it adds to a run, against
# ffmpeg tiling 16 keyframes of the same preview into one PNG.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
clip=$cache/sheet-div3.avi
cut=$cache/sheet-div3-cut.avi
make_clip "$clip" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=60 \
  -c:v msmpeg4 -vtag div3 -g 50 -q:v 3
make_cut "$clip" "$cut" 90
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$cut" > /dev/null  # page-cache the input
"$bin" "$cut" "$out/ref.avi" > /dev/null
echo "Input: $cut ($(stat -c %s "$cut") bytes), $(nproc) cores"
compare "$rounds" \
  preview "'$bin' '$cut' '$out/p.avi'" \
  preview-and-sheet "'$bin' '$cut' '$out/s.avi' -t" \
  ffmpeg-tile "ffmpeg -nostdin -y -v error -skip_frame nokey -i '$out/ref.avi' -vf 'scale=240:-1,tile=4x4' -frames:v 1 '$out/f.png'"
sheet=$(awk -v a="${MEDIAN[preview-and-sheet]}" -v b="${MEDIAN[preview]}" 'BEGIN { printf "%.4f", a - b }')
echo "  sheet's own cost (preview-and-sheet - preview): $sheet s"
echo "  ratio sheet's cost / ffmpeg-tile: $(ratio "$sheet" "${MEDIAN[ffmpeg-tile]}")  (target <= 1.0)"
