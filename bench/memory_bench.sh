#!/usr/bin/env bash
# Peak resident memory of KinotrailC (/usr/bin/time -v) on a 1 GiB cut
# download: the copy path with the size known, and a run with detection and
# audio (-f -a); then on an input made only of tiny chunks, where memory may
# grow with the number of chunks rather than their size. Targets: the copy
# path under 40 MB whatever the input, detection under 64 MB.
#
#   bench/memory_bench.sh            (GIB=1 TINY_MB=128 by default)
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

make_clip "$base" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=10,noise=alls=20:allf=t \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 2 -c:a libmp3lame -b:a 128k -ac 2

if [ ! -s "$big" ]; then
  echo "Making the ${gib} GiB input (once)..."
  # The header and the movie list's chunks, then the chunks again and again:
  # a download cut at ${gib} GiB, without its index.
  movi=$(grep -obUa -m1 movi "$base" | head -n 1 | cut -d: -f1)
  list_size=$(od -An -tu4 -j $((movi - 4)) -N4 "$base" | tr -d ' ')
  start=$((movi + 4))
  body=$cache/memory-body.part
  tail -c +$((start + 1)) "$base" | head -c $((list_size - 4)) > "$body"
  head -c "$start" "$base" > "$big.part"
  want=$((gib * 1024 * 1024 * 1024))
  while [ "$(stat -c %s "$big.part")" -lt "$want" ]; do cat "$body" >> "$big.part"; done
  truncate -s "$want" "$big.part"
  rm -f "$body"
  mv "$big.part" "$big"
fi

if [ ! -s "$tiny" ]; then
  echo "Making the ${tiny_mb} MB input of tiny chunks (once)..."
  # A keyframe and delta frames of 2 bytes each: 10 bytes per chunk.
  printf '00dc\002\000\000\000\005\200' > "$tiny.part"
  for _ in 1 2 3 4 5 6 7 8 9; do printf '00dc\002\000\000\000\100\200' >> "$tiny.part"; done
  while [ "$(stat -c %s "$tiny.part")" -lt $((tiny_mb * 1024 * 1024)) ]; do
    cat "$tiny.part" "$tiny.part" > "$tiny.part2" && mv "$tiny.part2" "$tiny.part"
  done
  truncate -s $((tiny_mb * 1024 * 1024)) "$tiny.part"
  mv "$tiny.part" "$tiny"
fi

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
exit "$over"
