#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Picture sizes found by detection on headerless div3 clips of varied
# synthetic footage (FFmpeg's test sources, scaled), off the 16-pixel grid
# (520x380, 640x360, 720x404, 704x396, 608x342) and on it (640x480,
# 512x384, 320x240, 720x400), at q 2, 5 and 8. Counts per grid: the right
# size, no size at all (a refusal), and a wrong size, apart from the wrong
# ones the run warned of (a plain edge that shows nothing of where the
# picture ends).
#
#   bench/size_detection_round.sh
#   BASE_BIN=/path/to/older/KinotrailC bench/size_detection_round.sh
#
# With BASE_BIN the older binary is counted beside. Clips are made once and
# cached.
source "$(dirname "$0")/common.sh"
dir=$cache/size-round
mkdir -p "$dir"
sources=("testsrc2" "mandelbrot" "cellauto=rule=110" "life=mold=10:ratio=0.1:seed=1" "gradients" "testsrc"
         "smptehdbars" "yuvtestsrc" "mptestsrc" "rgbtestsrc")
off_grid=(520x380 640x360 720x404 704x396 608x342)
on_grid=(640x480 512x384 320x240 720x400)

clip() {  # source size q -> headerless clip path, or nothing
  local src=$1 size=$2 q=$3 with
  case "$src" in *=*) with="$src:rate=25" ;; *) with="$src=rate=25" ;; esac
  local name
  name=$(echo "$src" | tr -c 'a-z0-9' _)-$size-q$q
  local path=$dir/$name-headless.avi
  if [ ! -f "$path" ]; then
    ffmpeg -nostdin -y -v error -f lavfi -i "$with,scale=${size/x/:},trim=duration=6" -c:v msmpeg4 -vtag div3 \
      -g 50 -q:v "$q" -threads 1 "$dir/$name.avi" 2>/dev/null || return 0
    { head -c 8192 /dev/zero; tail -c +8193 "$dir/$name.avi"; } >"$path"
  fi
  echo "$path"
}

count() {  # binary which grid-name sizes...
  local binary=$1 which=$2 label=$3
  shift 3
  local right=0 none=0 noted=0 wrong=0 size q src path out got
  for src in "${sources[@]}"; do
    for size in "$@"; do
      for q in 2 5 8; do
        path=$(clip "$src" "$size" "$q")
        [ -n "$path" ] || continue
        out=$(cd "$dir" && "$binary" "$path" preview.avi </dev/null 2>/dev/null || true)
        got=$(echo "$out" | grep -a "Resolution detected" | sed 's/.*detected: //; s/ (.*//; s/ x /x/' || true)
        if [ "$got" = "$size" ]; then right=$((right + 1))
        elif [ -z "$got" ]; then none=$((none + 1))
        elif echo "$out" | grep -aq "shows nothing of where it ends"; then noted=$((noted + 1))
        else wrong=$((wrong + 1)); fi
      done
    done
  done
  rm -f "$dir/preview.avi"
  printf '  %-10s %-5s right %3d  no size %3d  wrong, warned %3d  wrong %3d\n' "$label" "$which" \
    "$right" "$none" "$noted" "$wrong"
}

echo "Size detection on ${#sources[@]} synthetic sources x sizes x q 2, 5, 8"
count "$bin" this "off grid" "${off_grid[@]}"
count "$bin" this "on grid" "${on_grid[@]}"
if [ -n "${BASE_BIN:-}" ]; then
  count "$BASE_BIN" base "off grid" "${off_grid[@]}"
  count "$BASE_BIN" base "on grid" "${on_grid[@]}"
fi
