#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The copy path on large cut downloads: KinotrailC (size from the file's own
# header, so no detection) against ffmpeg's stream copy, cp and cat; on a
# 1 GiB input also KinotrailC writing over an existing preview, KinotrailC
# on one core (where it writes without a writer thread), everything again
# pinned to two cores (taskset -c 0,1), a cold cache (the input's pages
# dropped before each run by drop_pages, beside this script), and the
# commit mechanisms side by side (bench/commit_bench.cpp).
# Targets at 1 GiB, output absent, on all cores and on two: at most
# 0.6 x ffmpeg-copy and 1.0 x cp; cold cache at most 1.05 x cp; onto an
# existing preview no more than a fresh one (ratio <= 1.0).
#
#   bench/copy_bench.sh      (ROUNDS=5, GIB=1, PIN_CORES=0,1 by default)
#
# With BASE_BIN=path/to/an/older/KinotrailC, that binary runs beside this
# one in every comparison (rows "*-base"), for before/after figures taken in
# the same moment.
#
# The machine's load (uptime) is printed before and after: compare figures
# of one run only.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
gib=${GIB:-1}
pin_cores=${PIN_CORES:-0,1}
base_bin=${BASE_BIN:-}
clip=$(large_div3_clip)
cut=$cache/large-div3-cut.avi
big=$cache/large-div3-${gib}g.avi
make_cut "$clip" "$cut" 90
make_repeated_clip "$clip" "$big" $((gib * 1024 * 1024 * 1024))
drop=$cache/drop_pages
if [ ! -x "$drop" ] || [ "$root/bench/drop_pages.cpp" -nt "$drop" ]; then
  c++ -std=c++17 -O2 -Wall -Wextra "$root/bench/drop_pages.cpp" -o "$drop"
fi
out=$(mktemp -d "$cache/copy-out.XXXXXX")
trap 'rm -rf "$out"' EXIT
echo "Load before: $(uptime)"

# Each output is removed (untimed) before each run, unless it is meant to exist.
# Usage: run_all INPUT EXISTING(0/1) FFMPEG-TARGET CP-TARGET [PIN]
# With PIN (a taskset core list) every command runs pinned to those cores.
run_all() {
  local input=$1 existing=$2 pin=${5:-}
  local on=${pin:+taskset -c $pin } one=${pin%%,*}
  cat "$input" > /dev/null  # page-cache the input
  echo "Input: $input ($(stat -c %s "$input") bytes), $(nproc) cores${pin:+, pinned to cores $pin}"
  # What earlier runs wrote is flushed first, and the blocks of a replaced
  # preview (freed by a child process after its run) are given a moment, so
  # that no run pays for another's write-back or freeing.
  local settle="sync; sleep 1"
  SETUP=([kinotrail]="rm -f '$out/k.avi'; $settle" [ffmpeg-copy]="rm -f '$out/f.avi'; $settle"
         [cp]="rm -f '$out/c.avi'; $settle" [kinotrail-onto-existing]="$settle"
         [kinotrail-one-core]="rm -f '$out/s.avi'; $settle" [cat]="$settle")
  local extra=()
  if [ "$existing" = 1 ]; then
    "$bin" "$input" "$out/e.avi" > /dev/null
    extra=(kinotrail-onto-existing "$on'$bin' '$input' '$out/e.avi'"
           kinotrail-one-core "taskset -c ${one:-0} '$bin' '$input' '$out/s.avi'")
  fi
  if [ -n "$base_bin" ]; then
    SETUP[kinotrail-base]="rm -f '$out/b.avi'; $settle"
    SETUP[kinotrail-base-onto-existing]="$settle"
    extra+=(kinotrail-base "$on'$base_bin' '$input' '$out/b.avi'")
    if [ "$existing" = 1 ]; then
      "$base_bin" "$input" "$out/be.avi" > /dev/null
      extra+=(kinotrail-base-onto-existing "$on'$base_bin' '$input' '$out/be.avi'")
    fi
  fi
  compare "$rounds" \
    kinotrail "$on'$bin' '$input' '$out/k.avi'" \
    "${extra[@]}" \
    ffmpeg-copy "${on}ffmpeg -nostdin -y -v error -i '$input' -c copy '$out/f.avi'" \
    cp "${on}cp '$input' '$out/c.avi'" \
    cat "${on}cat '$input' > /dev/null"
  echo "  ratio kinotrail / ffmpeg-copy: $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[ffmpeg-copy]}")  (target <= $3)"
  echo "  ratio kinotrail / cp:          $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cp]}")  (target <= $4)"
  echo "  ratio kinotrail / cat:         $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cat]}")"
  if [ "$existing" = 1 ]; then
    echo "  ratio onto existing / cp:      $(ratio "${MEDIAN[kinotrail-onto-existing]}" "${MEDIAN[cp]}")"
    echo "  ratio onto existing / fresh:   $(ratio "${MEDIAN[kinotrail-onto-existing]}" "${MEDIAN[kinotrail]}")  (target <= 1.0)"
    echo "  ratio one core / kinotrail:    $(ratio "${MEDIAN[kinotrail-one-core]}" "${MEDIAN[kinotrail]}")"
    cmp -s "$out/k.avi" "$out/s.avi" && echo "  previews on one core and on all: identical" ||
      echo "  previews on one core and on all: DIFFERENT"
  fi
  if [ -n "$base_bin" ]; then
    echo "  ratio kinotrail / base:        $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[kinotrail-base]}")"
    echo "  ratio base / cp:               $(ratio "${MEDIAN[kinotrail-base]}" "${MEDIAN[cp]}")"
    if [ "$existing" = 1 ]; then
      echo "  ratio base onto existing / base fresh: $(ratio "${MEDIAN[kinotrail-base-onto-existing]}" "${MEDIAN[kinotrail-base]}")"
    fi
  fi
  rm -f "$out"/*.avi
}

# Usage: run_cold INPUT CP-TARGET
run_cold() {
  local input=$1
  echo "Input: $input ($(stat -c %s "$input") bytes), $(nproc) cores, cold cache"
  SETUP=([kinotrail-cold]="rm -f '$out/k.avi'; sync; '$drop' '$input'" [cp-cold]="rm -f '$out/c.avi'; sync; '$drop' '$input'"
         [cat-cold]="sync; '$drop' '$input'")
  local extra=()
  if [ -n "$base_bin" ]; then
    SETUP[kinotrail-base-cold]="rm -f '$out/b.avi'; sync; '$drop' '$input'"
    extra=(kinotrail-base-cold "'$base_bin' '$input' '$out/b.avi'")
  fi
  compare "$rounds" \
    kinotrail-cold "'$bin' '$input' '$out/k.avi'" \
    "${extra[@]}" \
    cp-cold "cp '$input' '$out/c.avi'" \
    cat-cold "cat '$input' > /dev/null"
  echo "  ratio kinotrail / cp, cold:    $(ratio "${MEDIAN[kinotrail-cold]}" "${MEDIAN[cp-cold]}")  (target <= $2)"
  if [ -n "$base_bin" ]; then
    echo "  ratio base / cp, cold:         $(ratio "${MEDIAN[kinotrail-base-cold]}" "${MEDIAN[cp-cold]}")"
  fi
  echo "  ratio kinotrail / cat, cold:   $(ratio "${MEDIAN[kinotrail-cold]}" "${MEDIAN[cat-cold]}")"
  rm -f "$out"/*.avi
}

run_all "$cut" 0 1.0 1.5
run_all "$big" 1 0.6 1.0
run_all "$big" 1 0.6 1.0 "$pin_cores"
run_cold "$big" 1.05

# The commit mechanisms on their own, at the same size.
core=$(dirname "$bin")/libkinotrail_core.a
helper=$cache/commit_bench
if [ ! -x "$helper" ] || [ "$root/bench/commit_bench.cpp" -nt "$helper" ] || [ "$core" -nt "$helper" ]; then
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" "$root/bench/commit_bench.cpp" "$core" -o "$helper"
fi
"$helper" "$out" $((gib * 1024 * 1024 * 1024)) "$rounds"
echo "Load after: $(uptime)"
