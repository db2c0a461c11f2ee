#!/usr/bin/env bash
# Resolution detection speed on headerless 640x480 clips, "div3" and "divx":
# trials per second and time per keyframe probe through the probe itself,
# then the whole KinotrailC run (three keyframes agreeing), repeated.
#
#   ROUNDS=5 bench/detect_bench.sh
#
# Uses the binary of common.sh (KINOTRAIL_BIN) and the kinotrail_core
# library beside it; clips are made once and cached.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
build=$(dirname "$bin")
core=$build/libkinotrail_core.a
[ -f "$core" ] || { echo "no $core beside $bin" >&2; exit 1; }

helper=$cache/detect_bench
if [ ! -x "$helper" ] || [ "$root/bench/detect_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  # shellcheck disable=SC2046
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/detect_bench.cpp" "$core" \
    $(pkg-config --cflags --libs libavcodec libavutil libswscale) -o "$helper"
fi

make_clip "$cache/detect-div3-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 3
make_clip "$cache/detect-divx-640x480.avi" -f lavfi -i testsrc2=size=640x480:rate=25:duration=8,noise=alls=12 \
  -c:v mpeg4 -vtag DIVX -strict very -g 25 -q:v 3

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "Resolution detection, $(nproc) cores"
for codec in div3 divx; do
  clip=$cache/detect-$codec-640x480.avi
  headerless=$cache/detect-$codec-640x480-headerless.avi
  [ -s "$headerless" ] || "$helper" headerless "$clip" "$headerless"
  cat "$headerless" > /dev/null  # page-cache the input
  (cd "$out" && "$helper" probe "$clip" "$codec" 3 "$rounds" 2>&1 >/dev/null) | sed 's/^/  /'
  (cd "$out" && "$bin" "$headerless" out.avi -c "$codec" > run.log) || true
  echo "  $codec: $(tr '\r' '\n' < "$out/run.log" | grep -m1 '^Resolution detected' || echo 'no resolution detected')"
  compare "$rounds" "$codec-whole-run" "cd '$out' && '$bin' '$headerless' out.avi -c $codec"
done
echo "  targets: div3 whole run under 0.3 s, divx under 1 s"
