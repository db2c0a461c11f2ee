#!/usr/bin/env bash
# The copy path on large cut downloads: KinotrailC (size from the file's own
# header, so no detection) against ffmpeg's stream copy, cp and cat; on a
# 1 GiB input also KinotrailC writing over an existing preview, and the
# commit mechanisms side by side (bench/commit_bench.cpp).
# Targets at 1 GiB, output absent: at most 0.8 x ffmpeg-copy and 1.45 x cp;
# onto an existing preview no more than a fresh one (ratio <= 1.05).
#
#   bench/copy_bench.sh      (ROUNDS=5, GIB=1 by default)
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
gib=${GIB:-1}
clip=$(large_div3_clip)
cut=$cache/large-div3-cut.avi
big=$cache/large-div3-${gib}g.avi
make_cut "$clip" "$cut" 90
make_repeated_clip "$clip" "$big" $((gib * 1024 * 1024 * 1024))
out=$(mktemp -d "$cache/copy-out.XXXXXX")
trap 'rm -rf "$out"' EXIT

# Each output is removed (untimed) before each run, unless it is meant to exist.
# Usage: run_all INPUT EXISTING(0/1) FFMPEG-TARGET CP-TARGET
run_all() {  # input, whether to time a run onto an existing output
  local input=$1 existing=$2
  cat "$input" > /dev/null  # page-cache the input
  echo "Input: $input ($(stat -c %s "$input") bytes), $(nproc) cores"
  # What earlier runs wrote is flushed first, and the blocks of a replaced
  # preview (freed by a child process after its run) are given a moment, so
  # that no run pays for another's write-back or freeing.
  local settle="sync; sleep 1"
  SETUP=([kinotrail]="rm -f '$out/k.avi'; $settle" [ffmpeg-copy]="rm -f '$out/f.avi'; $settle"
         [cp]="rm -f '$out/c.avi'; $settle" [kinotrail-onto-existing]="$settle" [cat]="$settle")
  local extra=()
  if [ "$existing" = 1 ]; then
    "$bin" "$input" "$out/e.avi" > /dev/null
    extra=(kinotrail-onto-existing "'$bin' '$input' '$out/e.avi'")
  fi
  compare "$rounds" \
    kinotrail "'$bin' '$input' '$out/k.avi'" \
    "${extra[@]}" \
    ffmpeg-copy "ffmpeg -nostdin -y -v error -i '$input' -c copy '$out/f.avi'" \
    cp "cp '$input' '$out/c.avi'" \
    cat "cat '$input' > /dev/null"
  echo "  ratio kinotrail / ffmpeg-copy: $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[ffmpeg-copy]}")  (target <= $3)"
  echo "  ratio kinotrail / cp:          $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cp]}")  (target <= $4)"
  echo "  ratio kinotrail / cat:         $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cat]}")"
  if [ "$existing" = 1 ]; then
    echo "  ratio onto existing / cp:      $(ratio "${MEDIAN[kinotrail-onto-existing]}" "${MEDIAN[cp]}")"
    echo "  ratio onto existing / fresh:   $(ratio "${MEDIAN[kinotrail-onto-existing]}" "${MEDIAN[kinotrail]}")  (target <= 1.05)"
  fi
  rm -f "$out"/*.avi
}

run_all "$cut" 0 1.0 1.5
run_all "$big" 1 0.8 1.45

# The commit mechanisms on their own, at the same size.
core=$(dirname "$bin")/libkinotrail_core.a
helper=$cache/commit_bench
if [ ! -x "$helper" ] || [ "$root/bench/commit_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/commit_bench.cpp" "$core" -o "$helper"
fi
"$helper" "$out" $((gib * 1024 * 1024 * 1024)) "$rounds"
