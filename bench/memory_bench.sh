#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Peak resident memory of KinotrailC (/usr/bin/time -v) on a 1 GiB cut
# download: the copy path with the size known, and a run with detection and
# audio (-f -a); then on an input made only of tiny chunks, where memory may
# grow with the number of chunks rather than their size: 10-byte chunks, and
# about 175 million 8-byte chunks, whose preview holds more index entries
# than the writer keeps in memory. Targets: the copy path under 40 MB
# whatever the input, detection under 64 MB.
#
#   bench/memory_bench.sh   (GIB=1 TINY_MB=128 EMPTY_BYTES=1401000000 by default)
#
# Inputs are made once and cached in build/bench-cache: a 10 s 640x480 clip
# with MP3 audio, whose movie chunks are then repeated up to the size.
source "$(dirname "$0")/common.sh"
target_kb=$((40 * 1024))
# Detection runs a few decoders at once (a bounded pool), with more room.
detect_target_kb=$((64 * 1024))
gib=${GIB:-1}
tiny_mb=${TINY_MB:-128}
[ -x /usr/bin/time ] || { KINOTRAIL_NO_BUILD=1 "$root/scripts/setup.sh"; }
if [ ! -x /usr/bin/time ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq time >/dev/null
fi

base=$cache/memory-base-640x480.avi
big=$cache/memory-${gib}g.avi
tiny=$cache/memory-tiny-${tiny_mb}m.avi
empty_bytes=${EMPTY_BYTES:-1401000000}
empty=$cache/memory-empty-chunks-${empty_bytes}.avi

make_clip "$base" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=10,noise=alls=20:allf=t \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 2 -c:a libmp3lame -b:a 128k -ac 2

make_repeated_clip "$base" "$big" $((gib * 1024 * 1024 * 1024))

# A keyframe and delta frames of 2 bytes each: 10 bytes per chunk.
make_doubled "$tiny" $((tiny_mb * 1024 * 1024)) \
  '00dc\002\000\000\000\005\200' 9 '00dc\002\000\000\000\100\200'
# About 175 million chunks of 8 bytes (empty delta frames), a 10-byte
# keyframe before every 1023 of them.
make_doubled "$empty" "$empty_bytes" '00dc\002\000\000\000\005\200' 1023 '00dc\000\000\000\000'

out=$(mktemp -d "$cache/memory-out.XXXXXX")
trap 'rm -rf "$out"' EXIT
over=0
measure() {  # label, target KB, arguments...
  local label=$1 limit=$2; shift 2
  local report=$out/time.txt
  /usr/bin/time -v "$bin" "$@" >/dev/null 2>"$report" || true
  local status rss wall
  status=$(awk -F': ' '/Exit status/ {print $2}' "$report")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$report")
  local verdict="within target"
  [ "$rss" -le "$limit" ] || { verdict="OVER TARGET"; over=1; }
  printf '  %-34s peak RSS %7.1f MB  (%s)  exit %s, %s\n' "$label" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" \
    "$verdict" "$status" "$wall"
  rm -f "$out"/*.avi
}

echo "Peak resident memory, targets under 40 MB (copy path) and 64 MB (detection) ($(nproc) cores)"
echo "Input: $big ($(stat -c %s "$big") bytes)"
measure "copy path (size from the header)" "$target_kb" "$big" "$out/copy.avi"
measure "detection and audio (-f -a)" "$detect_target_kb" "$big" "$out/detect.avi" -f -a
echo "Input: $tiny ($(stat -c %s "$tiny") bytes, 10-byte chunks)"
measure "copy path (-h 320 -v 240)" "$target_kb" "$tiny" "$out/tiny.avi" -h 320 -v 240
echo "Input: $empty ($(stat -c %s "$empty") bytes, 8-byte chunks)"
measure "copy path (-h 320 -v 240)" "$target_kb" "$empty" "$out/empty.avi" -h 320 -v 240
exit "$over"
