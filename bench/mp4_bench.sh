#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# MP4 input: a large x264 + AAC download (moov at the end) that lost its
# first MiB, previewed through the moov found by scanning the bytes; the
# same clip as a faststart file cut at 90 % (the moov reached by walking
# the boxes); the clip encoded with its headers repeated, cut at 90 % with
# no moov, its media data scanned for H.264 units; a 1080p x264 download
# cut at 50 % (its parameter sets only in the lost moov: rebuilt by the
# parameter search with its confirmation, on 2 cores, one keyframe written,
# target under 2 s and 128 MB), also without the settings SEI; and ffmpeg's
# stream copy of the intact file. The scan rates are the input's size over the whole
# run (target: at least 100 MB/s).
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
seconds=${SECONDS_OF_CLIP:-60}
clip=$cache/large-x264-aac-${seconds}s.mp4
if [ ! -s "$clip" ]; then
  echo "Making $(basename "$clip") (once, cached in $cache)..."
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset ultrafast -crf 16 -bf 3 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k -f mp4 "$clip.part"
  mv "$clip.part" "$clip"
fi
headless=$cache/large-x264-aac-${seconds}s-headless.mp4
if [ ! -s "$headless" ]; then
  cp "$clip" "$headless"
  dd if=/dev/zero of="$headless" bs=1M count=1 conv=notrunc status=none
fi
fast=$cache/large-x264-aac-${seconds}s-faststart.mp4
[ -s "$fast" ] || ffmpeg -nostdin -y -v error -i "$clip" -c copy -movflags +faststart -f mp4 "$fast"
cut=$cache/large-x264-aac-${seconds}s-faststart-cut90.mp4
make_cut "$fast" "$cut" 90
repeated=$cache/large-x264-repeat-headers-${seconds}s.mp4
if [ ! -s "$repeated" ]; then
  echo "Making $(basename "$repeated") (once, cached in $cache)..."
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset ultrafast -crf 16 -bf 3 -g 50 -x264-params repeat-headers=1 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -f mp4 "$repeated.part"
  mv "$repeated.part" "$repeated"
fi
lost=$cache/large-x264-repeat-headers-${seconds}s-cut90.mp4
make_cut "$repeated" "$lost" 90
hd=$cache/x264-1080p-10s.mp4
if [ ! -s "$hd" ]; then
  echo "Making $(basename "$hd") (once, cached in $cache)..."
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10,noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -bf 3 -g 60 -pix_fmt yuv420p -f mp4 "$hd.part"
  mv "$hd.part" "$hd"
fi
hdcut=$cache/x264-1080p-10s-cut50.mp4
make_cut "$hd" "$hdcut" 50
# The same search without the x264 settings SEI (stripped, as Apple and
# phone encoders write none), on real film footage at 1080p: x264's default
# High profile with B-frames, and a phone-like Baseline stream of five
# slices a picture; the choices decoding makes and the confirmation over 30
# pictures included.
film=/usr/share/doc/opencv-doc/examples/data/Megamind.avi  # opencv-doc, as scripts/setup.sh installs it
[ -f "$film" ] || film=
for kind in high phone; do
  nosei=$cache/x264-1080p-film-$kind-no-sei.mp4
  if [ -n "$film" ] && [ ! -s "$nosei" ]; then
    echo "Making $(basename "$nosei") (once, cached in $cache)..."
    if [ "$kind" = high ]; then options="-preset veryfast -bf 3"; else
      options="-preset veryfast -profile:v baseline -x264-params slices=5:ref=1"; fi
    # shellcheck disable=SC2086
    ffmpeg -nostdin -y -v error -i "$film" -vf scale=1920:1080 -an -c:v libx264 $options -g 60 -pix_fmt yuv420p \
      -bsf:v filter_units=remove_types=6 -f mp4 "$nosei.part"
    mv "$nosei.part" "$nosei"
  fi
  [ -s "$nosei" ] && make_cut "$nosei" "$cache/x264-1080p-film-$kind-no-sei-cut50.mp4" 50
done
highcut=$cache/x264-1080p-film-high-no-sei-cut50.mp4
phonecut=$cache/x264-1080p-film-phone-no-sei-cut50.mp4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$headless" "$cut" "$lost" > /dev/null  # page-cache the inputs
size=$(stat -c %s "$headless")
echo "Input: $headless ($size bytes), $(nproc) cores"
compare "$rounds" \
  head-lost-scan "'$bin' '$headless' '$out/h.avi' -a" \
  faststart-cut90 "'$bin' '$cut' '$out/c.avi' -a" \
  lost-index-scan "'$bin' '$lost' '$out/l.avi'" \
  rebuilt-sets-2-cores "taskset -c 0,1 '$bin' '$hdcut' '$out/r.avi' -n 1" \
  rebuilt-no-sei-high-2-cores "taskset -c 0,1 '$bin' '$highcut' '$out/s.avi' -n 1" \
  rebuilt-no-sei-phone-2-cores "taskset -c 0,1 '$bin' '$phonecut' '$out/p.avi' -n 1" \
  ffmpeg-copy "ffmpeg -nostdin -y -v error -i '$clip' -c copy -f avi '$out/f.avi'"
echo "  head-lost run: $(awk -v s="$size" -v t="${MEDIAN[head-lost-scan]}" 'BEGIN { printf "%.0f", s / t / 1e6 }') MB/s of input (target >= 100)"
echo "  lost-index run: $(awk -v s="$(stat -c %s "$lost")" -v t="${MEDIAN[lost-index-scan]}" 'BEGIN { printf "%.0f", s / t / 1e6 }') MB/s of input (target >= 100)"
echo "  ratio head-lost-scan / ffmpeg-copy: $(ratio "${MEDIAN[head-lost-scan]}" "${MEDIAN[ffmpeg-copy]}")"
echo "  rebuilt-sets run on 2 cores: ${MEDIAN[rebuilt-sets-2-cores]} s (target < 2), peak RSS" \
  "$(/usr/bin/time -f %M taskset -c 0,1 "$bin" "$hdcut" "$out/r.avi" -n 1 2>&1 >/dev/null | tail -n 1) KB (target < 131072)"
for row in rebuilt-no-sei-high rebuilt-no-sei-phone; do
  input=$highcut
  [ "$row" = rebuilt-no-sei-phone ] && input=$phonecut
  echo "  $row run on 2 cores: ${MEDIAN[$row-2-cores]} s (target < 2), peak RSS" \
    "$(/usr/bin/time -f %M taskset -c 0,1 "$bin" "$input" "$out/x.avi" -n 1 2>&1 >/dev/null | tail -n 1) KB (target < 131072)"
done
