#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Matroska input previewed: a large x264 (headers repeated) + AC-3 MKV with
# its first MiB zeroed, with a tenth of its 64 KiB pieces zeroed (seeded),
# and cut at 90 %; timed, and the pictures of each preview held against
# the intact file's (bit-exact count, decode errors), beside what ffmpeg
# decodes straight from the same damaged file.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-3}
seconds=${SECONDS_OF_CLIP:-90}
clip=$cache/large-x264-ac3-${seconds}s.mkv
if [ ! -s "$clip" ]; then
  echo "Making $(basename "$clip") (once, cached in $cache)..."
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds,noise=alls=8:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset veryfast -crf 23 -bf 2 -g 50 -x264-params repeat-headers=1 -pix_fmt yuv420p \
    -c:a ac3 -b:a 192k -threads 6 -f matroska "$clip.part"
  mv "$clip.part" "$clip"
fi
headless=${clip%.mkv}-headless.mkv
[ -s "$headless" ] || { cp "$clip" "$headless"; dd if=/dev/zero of="$headless" bs=1M count=1 conv=notrunc status=none; }
holed=${clip%.mkv}-holed.mkv
[ -s "$holed" ] || python3 - "$clip" "$holed" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
piece = 1 << 16
random.seed(7)
for at in range(0, len(data) - piece, piece):
    if random.random() < 0.1:
        data[at:at + piece] = bytes(piece)
open(sys.argv[2], 'wb').write(data)
PY
cut=${clip%.mkv}-cut90.mkv
make_cut "$clip" "$cut" 90
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$headless" "$holed" "$cut" > /dev/null  # page-cache the inputs
echo "Input: $clip ($(stat -c %s "$clip") bytes), $(nproc) cores"
compare "$rounds" \
  head-zeroed "'$bin' '$headless' '$out/h.avi' -a" \
  holed "'$bin' '$holed' '$out/p.avi' -a" \
  cut90 "'$bin' '$cut' '$out/c.avi' -a"
# ffmpeg may fail on a damaged file: what it decoded before is counted.
md5s() { { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f framemd5 - 2>"$2" || true; } | { grep -v '^#' || true; } | awk -F, '{ print $6 }'; }
exact() { grep -cxFf "$out/intact.md5" "$1" || true; }
md5s "$clip" /dev/null | sort > "$out/intact.md5"
for run in h:headless p:holed c:cut; do
  name=${run%%:*}
  var=${run##*:}
  input=${!var}
  md5s "$out/$name.avi" "$out/$name.err" > "$out/$name.md5"
  md5s "$input" "$out/$name.fferr" > "$out/$name.ff.md5"
  echo "  ${run##*:}: ours $(wc -l < "$out/$name.md5") pictures, $(exact "$out/$name.md5") bit-exact," \
    "$(wc -l < "$out/$name.err") error lines; ffmpeg $(wc -l < "$out/$name.ff.md5") pictures," \
    "$(exact "$out/$name.ff.md5") bit-exact, $(wc -l < "$out/$name.fferr") error lines"
done
