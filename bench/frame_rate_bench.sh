#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What settling the frame rate from the streams costs a headerless run: the
# same cut, head-zeroed download with the rate read ahead from the audio
# clock (no -r) and with the rate given (-r 25, nothing read ahead), against
# ffmpeg's stream copy of the intact file.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
clip=$(large_div3_clip)
headless=$cache/large-div3-headless.avi
if [ ! -s "$headless" ]; then
  make_cut "$clip" "$headless" 90
  dd if=/dev/zero of="$headless" bs=1024 count=64 conv=notrunc status=none
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$headless" > /dev/null  # page-cache the input
echo "Input: $headless ($(stat -c %s "$headless") bytes), $(nproc) cores"
"$bin" "$headless" "$out/check.avi" -a -h 640 -v 480 | grep -a "^Framerate" || echo "  (no rate settled)"
compare "$rounds" \
  rate-from-audio "'$bin' '$headless' '$out/a.avi' -a -h 640 -v 480" \
  rate-given "'$bin' '$headless' '$out/r.avi' -a -h 640 -v 480 -r 25" \
  ffmpeg-copy "ffmpeg -nostdin -y -v error -i '$clip' -c copy '$out/f.avi'"
echo "  ratio rate-from-audio / rate-given:  $(ratio "${MEDIAN[rate-from-audio]}" "${MEDIAN[rate-given]}")  (target <= 1.3)"
echo "  ratio rate-from-audio / ffmpeg-copy: $(ratio "${MEDIAN[rate-from-audio]}" "${MEDIAN[ffmpeg-copy]}")"
