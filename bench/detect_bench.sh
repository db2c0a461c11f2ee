#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Resolution detection speed on headerless textured 640x480 clips (fine
# grain, "div3" and "divx"): decodes per keyframe probe, time per probe and
# decodes per second through the probe itself, the plain search against each
# size decoded once and against that with the worker pool; then the whole
# KinotrailC run (three keyframes agreeing) on all cores and pinned to two
# (taskset -c 0,1), with its peak resident memory.
# For "xvid", "h264" and "mjpg" (the size read from the stream's own
# headers and confirmed by one decode) the whole run only, with ffmpeg
# decoding the same clip beside it.
# Each whole run is set against one ffmpeg decode of the same clip, on all
# cores and pinned to the same two.
#
#   ROUNDS=5 bench/detect_bench.sh
#   BASE_BIN=/path/to/older/KinotrailC ROUNDS=9 bench/detect_bench.sh
#
# With BASE_BIN the whole "div3" and "divx" runs of that binary are timed
# in the same rounds, alternating with this one's, and set against them.
# PIN_CORES (default 0,1) names the two cores of the pinned runs, for a
# shared machine whose first cores are busy.
#
# Targets: whole run under 0.3 s on all cores for both codecs; pinned to two
# cores under 1 s for "div3" and under 0.3 s for "divx"; peak resident memory
# under 64 MB; "xvid", "h264" and "mjpg" whole runs under 0.3 s; against one
# ffmpeg decode of the clip, at most 0.4 x on all cores and 1.0 x on two.
#
# The machine's load (uptime) is printed before and after: compare figures
# of one run only.
#
# Uses the binary of common.sh (KINOTRAIL_BIN) and the kinotrail_core
# library beside it; clips are made once and cached.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
pin="taskset -c ${PIN_CORES:-0,1}"
build=$(dirname "$bin")
core=$build/libkinotrail_core.a
[ -f "$core" ] || { echo "no $core beside $bin" >&2; exit 1; }

helper=$cache/detect_bench
if [ ! -x "$helper" ] || [ "$root/bench/detect_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  # shellcheck disable=SC2046
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/detect_bench.cpp" "$core" -pthread \
    $(pkg-config --cflags --libs libavcodec libavutil libswscale) -ldl -o "$helper"
fi

make_clip "$cache/detect-div3-grain-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 3
make_clip "$cache/detect-divx-grain-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 \
  -c:v mpeg4 -vtag DIVX -strict very -g 25 -q:v 3

make_clip "$cache/detect-xvid-grain-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 \
  -c:v mpeg4 -vtag XVID -g 25 -q:v 3
make_clip "$cache/detect-h264-grain-1280x720.avi" -f lavfi -i testsrc2=size=1280x720:rate=25:duration=8,noise=alls=12 \
  -c:v libx264 -preset veryfast -bf 3 -x264-params open-gop=1 -g 25 -pix_fmt yuv420p
make_clip "$cache/detect-mjpg-grain-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 \
  -f lavfi -i sine=frequency=440:sample_rate=11025:duration=8 -c:v mjpeg -q:v 4 -c:a pcm_u8 -ac 1
declare -A stated_size=([xvid]=640x480 [h264]=1280x720 [mjpg]=640x480)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
peak_kb() {  # peak resident set of one run, in KB
  /usr/bin/time -f %M bash -c "cd '$out' && $1 >/dev/null" 2>&1 | tail -n 1
}
# The run's "Resolution detected" line, read to the end of the log.
detected() {
  tr '\r' '\n' < "$1" | awk '/^Resolution detected/ && !n { print; n = 1 } END { if (!n) print "no resolution detected" }'
}
echo "Load before: $(uptime)"
echo "Resolution detection, $(nproc) cores"
for codec in div3 divx; do
  clip=$cache/detect-$codec-grain-640x480.avi
  headerless=$cache/detect-$codec-grain-640x480-headerless.avi
  [ -s "$headerless" ] || "$helper" headerless "$clip" "$headerless"
  cat "$headerless" > /dev/null  # page-cache the input
  (cd "$out" && "$helper" probe "$clip" "$codec" 3 "$rounds" 2>&1 >/dev/null) | sed 's/^/  /'
  (cd "$out" && "$bin" "$headerless" out.avi -c "$codec" > run.log) || true
  echo "  $codec: $(detected "$out/run.log")"
  run="'$bin' '$headerless' out.avi -c $codec"
  decode="ffmpeg -nostdin -v error -i '$clip' -f null -"
  base=()
  if [ -n "${BASE_BIN:-}" ]; then
    base_run="'$BASE_BIN' '$headerless' out.avi -c $codec"
    base=("$codec-base-all-cores" "cd '$out' && $base_run" "$codec-base-2-cores" "cd '$out' && $pin $base_run")
  fi
  compare "$rounds" "$codec-all-cores" "cd '$out' && $run" "$codec-2-cores" "cd '$out' && $pin $run" \
    "ffmpeg-decode-all-cores" "$decode" "ffmpeg-decode-2-cores" "$pin $decode" "${base[@]}"
  echo "  $codec whole run / one ffmpeg decode, all cores: $(ratio "${MEDIAN[$codec-all-cores]}" \
    "${MEDIAN[ffmpeg-decode-all-cores]}")  (target <= 0.4)"
  echo "  $codec whole run / one ffmpeg decode, 2 cores:   $(ratio "${MEDIAN[$codec-2-cores]}" \
    "${MEDIAN[ffmpeg-decode-2-cores]}")  (target <= 1.0)"
  if [ -n "${BASE_BIN:-}" ]; then
    echo "  $codec this / base binary, all cores: $(ratio "${MEDIAN[$codec-all-cores]}" "${MEDIAN[$codec-base-all-cores]}"),"\
      "2 cores: $(ratio "${MEDIAN[$codec-2-cores]}" "${MEDIAN[$codec-base-2-cores]}")"
    echo "  $codec base whole run / one ffmpeg decode, all cores: $(ratio "${MEDIAN[$codec-base-all-cores]}" \
      "${MEDIAN[ffmpeg-decode-all-cores]}"), 2 cores: $(ratio "${MEDIAN[$codec-base-2-cores]}" \
      "${MEDIAN[ffmpeg-decode-2-cores]}")"
  fi
  if [ -x /usr/bin/time ]; then
    echo "  $codec: peak RSS all cores $(peak_kb "$run") KB, 2 cores $(peak_kb "$pin $run") KB"
    if [ -n "${BASE_BIN:-}" ]; then
      echo "  $codec base: peak RSS all cores $(peak_kb "$base_run") KB, 2 cores $(peak_kb "$pin $base_run") KB"
    fi
  fi
done
# The codecs whose keyframes state their size: one confirming decode each.
for codec in xvid h264 mjpg; do
  clip=$cache/detect-$codec-grain-${stated_size[$codec]}.avi
  headerless=${clip%.avi}-headerless.avi
  [ -s "$headerless" ] || "$helper" headerless "$clip" "$headerless"
  cat "$headerless" > /dev/null
  (cd "$out" && "$bin" "$headerless" out.avi -c $codec > run.log) || true
  echo "  $codec: $(detected "$out/run.log")"
  compare "$rounds" $codec-whole-run "cd '$out' && '$bin' '$headerless' out.avi -c $codec" \
    ffmpeg-decode-all "ffmpeg -nostdin -v error -i '$clip' -f null -"
  echo "  $codec whole run / ffmpeg decoding the clip: $(ratio "${MEDIAN[$codec-whole-run]}" "${MEDIAN[ffmpeg-decode-all]}")"
done
echo "  targets: all cores under 0.3 s (both); 2 cores under 1 s (div3), 0.3 s (divx); peak RSS under 65536 KB;"
echo "           xvid, h264 and mjpg whole runs under 0.3 s; against one ffmpeg decode 0.4 x (all cores), 1.0 x (2 cores)"
echo "Load after: $(uptime)"
