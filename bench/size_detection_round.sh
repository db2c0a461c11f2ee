#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Picture sizes found by detection on headerless div3 clips of varied
# footage, off the 16-pixel grid (520x380, 640x360, 720x404, 704x396,
# 608x342) at q 2 to 8, and on it (640x480, 512x384, 320x240, 720x400) at
# q 2, 5 and 8; 20 s each, a keyframe every 2 s. The footage is real
# (opencv-doc's example film, street camera and Cinepak clips, cropped,
# scaled and panned, and its photos panned) or synthetic (FFmpeg's test
# sources, some with noise or mixed, all scaled): SOURCES=real, synthetic
# or all (the default). Counts per grid: the right size, no size at all (a
# refusal), and a wrong size, apart from the wrong ones the run warned of
# (an edge that shows nothing, or nothing sure, of where the picture ends); off the grid, per
# size and per q too.
#
#   bench/size_detection_round.sh
#   BASE_BIN=/path/to/older/KinotrailC bench/size_detection_round.sh
#   JOBS=4 OFF_QS="2 5 8" SOURCES=real bench/size_detection_round.sh
#
# With BASE_BIN the older binary is counted beside. Clips are made once and
# cached.
source "$(dirname "$0")/common.sh"
dir=$cache/size-round
mkdir -p "$dir"
jobs=${JOBS:-4}
# Each a whole lavfi graph at 25 fps; the scale is added after it.
sources=("testsrc2=rate=25" "testsrc2=rate=25,noise=alls=16:allf=t" "mandelbrot=rate=25"
         "cellauto=rule=110:rate=25" "life=mold=10:ratio=0.1:seed=1:rate=25" "gradients=rate=25"
         "gradients=rate=25,noise=alls=8:allf=t" "testsrc=rate=25"
         "smptehdbars=rate=25,noise=alls=12:allf=t" "yuvtestsrc=rate=25" "mptestsrc=rate=25"
         "rgbtestsrc=rate=25"
         "mandelbrot=rate=25[a];testsrc2=rate=25:size=640x480[b];[a][b]blend=all_mode=average"
         "gradients=rate=25:size=640x480[a];life=mold=10:ratio=0.2:seed=3:rate=25:size=640x480[b];[a][b]blend=all_mode=multiply,noise=alls=6:allf=t")
# Real footage: each looped or slowed to 25 fps and at least 20 s.
data=${FOOTAGE_DIR:-/usr/share/doc/opencv-doc/examples/data}
rate="settb=1/25,setpts=N,fps=25"
film="movie=$data/Megamind.avi:loop=0,$rate"
street="movie=$data/vtest.avi,$rate"
tree="movie=$data/tree.avi:loop=0,$rate"
still() { echo "movie=$data/$1,loop=loop=-1:size=1,$rate,$2"; }
real=("$film" "$film,crop=480:320:120:100" "$film,crop=600:400:'mod(t*20\,120)':128"
      "$street" "$street,crop=512:384:0:192" "$street,crop=600:420:'t*8':'t*4'" "$tree"
      "$(still graf1.png "crop=640:480:'t*7':'t*5'")" "$(still baboon.jpg "crop=400:300:'t*5':'t*10'")"
      "$(still building.jpg "crop=640:420:'t*10':'t*8'")" "$(still fruits.jpg "crop=400:320:'t*5':'t*7'")")
case ${SOURCES:-all} in
  real) sources=("${real[@]}") ;;
  synthetic) ;;
  *) sources+=("${real[@]}") ;;
esac
if [ "${SOURCES:-all}" != synthetic ] && [ ! -f "$data/vtest.avi" ]; then
  echo "No real footage in $data (opencv-doc); synthetic sources only." >&2
  sources=("${sources[@]:0:14}")
fi
off_grid=(520x380 640x360 720x404 704x396 608x342)
on_grid=(640x480 512x384 320x240 720x400)
off_qs=(${OFF_QS:-2 3 4 5 6 7 8})
on_qs=(${ON_QS:-2 5 8})

clip() {  # source size q -> headerless clip path, or nothing
  local src=$1 size=$2 q=$3 name
  name=$(echo "$src" | md5sum | cut -c1-10)-$size-q$q-20s
  local path=$dir/$name-headless.avi
  if [ ! -f "$path" ]; then
    ffmpeg -nostdin -y -v error -filter_complex "$src,scale=${size/x/:},trim=duration=20[v]" -map '[v]' \
      -c:v msmpeg4 -vtag div3 -g 50 -q:v "$q" -threads 1 "$dir/$name.avi" 2>/dev/null || return 0
    { head -c 8192 /dev/zero; tail -c +8193 "$dir/$name.avi"; } >"$path"
  fi
  echo "$path"
}

one() {  # binary source size q -> "size result"
  local binary=$1 src=$2 size=$3 q=$4 path out got work
  path=$(clip "$src" "$size" "$q")
  [ -n "$path" ] || return 0
  work=$(mktemp -d)
  out=$(cd "$work" && "$binary" "$path" preview.avi </dev/null 2>/dev/null || true)
  rm -rf "$work"
  got=$(echo "$out" | grep -a "Resolution detected" | sed 's/.*detected: //; s/ (.*//; s/ x /x/' || true)
  if [ "$got" = "$size" ]; then echo "$size right q$q"
  elif [ -z "$got" ]; then echo "$size none q$q"
  elif echo "$out" | grep -aq "shows nothing of where it ends\|nearly repeat"; then echo "$size warned q$q"
  else echo "$size wrong q$q"; fi
}
export -f clip one
export dir

count() {  # binary which label "qs" sizes...
  local binary=$1 which=$2 label=$3 qs=$4
  shift 4
  local results src size q
  results=$(for src in "${sources[@]}"; do for size in "$@"; do for q in $qs; do
    printf '%s\0%s\0%s\0%s\0' "$binary" "$src" "$size" "$q"; done; done; done |
    xargs -0 -n 4 -P "$jobs" bash -c 'one "$@"' _)
  summary() {  # lines -> counts
    awk '{ n[$2]++ } END { printf "right %3d  no size %3d  wrong, warned %3d  wrong %3d\n",
      n["right"], n["none"], n["warned"], n["wrong"] }'
  }
  printf '  %-10s %-5s %s\n' "$label" "$which" "$(echo "$results" | summary)"
  if [ "$label" = "off grid" ]; then
    for size in "$@"; do
      printf '    %-8s %s\n' "$size" "$(echo "$results" | awk -v s="$size" '$1 == s' | summary)"
    done
    for q in $qs; do
      printf '    %-8s %s\n' "q$q" "$(echo "$results" | awk -v q="q$q" '$3 == q' | summary)"
    done
  fi
}

# Clips are made before the runs are counted.
for src in "${sources[@]}"; do for size in "${off_grid[@]}"; do for q in "${off_qs[@]}"; do
  printf '%s\0%s\0%s\0' "$src" "$size" "$q"; done; done
  for size in "${on_grid[@]}"; do for q in "${on_qs[@]}"; do printf '%s\0%s\0%s\0' "$src" "$size" "$q"; done; done
done | xargs -0 -n 3 -P "$jobs" bash -c 'clip "$@" >/dev/null' _

echo "Size detection on ${#sources[@]} sources (${SOURCES:-all}), off the grid at q ${off_qs[*]}, on it at q ${on_qs[*]}"
count "$bin" this "off grid" "${off_qs[*]}" "${off_grid[@]}"
count "$bin" this "on grid" "${on_qs[*]}" "${on_grid[@]}"
if [ -n "${BASE_BIN:-}" ]; then
  count "$BASE_BIN" base "off grid" "${off_qs[*]}" "${off_grid[@]}"
  count "$BASE_BIN" base "on grid" "${on_qs[*]}" "${on_grid[@]}"
fi
