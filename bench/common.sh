# SPDX-License-Identifier: GPL-2.0-or-later
# Shared helpers of the benchmark scripts (sourced).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${BENCH_CACHE:-$root/build/bench-cache}
bin=${KINOTRAIL_BIN:-$root/build/KinotrailC}
mkdir -p "$cache"
declare -gA SETUP=()
if [ ! -x "$bin" ]; then
  "$root/scripts/setup.sh"
fi

# Seconds taken by a command line (output discarded).
time_once() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# Makes a clip with ffmpeg once and keeps it in the cache.
# Usage: make_clip PATH ffmpeg-input-and-codec-arguments...
make_clip() {
  local path=$1
  shift
  if [ ! -s "$path" ]; then
    echo "Making $(basename "$path") (once, cached in $cache)..."
    ffmpeg -nostdin -y -v error "$@" "$path.part.avi"
    mv "$path.part.avi" "$path"
  fi
}

# Keeps the first PERCENT of a clip, once, as a cut download.
# Usage: make_cut CLIP CUT PERCENT
make_cut() {
  if [ ! -s "$2" ]; then
    local size; size=$(stat -c %s "$1")
    head -c $((size * $3 / 100)) "$1" > "$2"
  fi
}

# A cut download of a given size without index: the header and the movie
# list's chunks of a clip, then those chunks again and again, cut at the size.
# Usage: make_repeated_clip BASE-CLIP PATH BYTES
make_repeated_clip() {
  local base=$1 path=$2 want=$3
  [ -s "$path" ] && return 0
  echo "Making $(basename "$path") ($want bytes, once, cached in $cache)..."
  local movi list_size start body=$path.body
  # Whole pipelines only: a reader that stops early would end the script.
  movi=$(grep -obUa -m1 movi "$base" | awk -F: 'NR == 1 { print $1 }')
  list_size=$(od -An -tu4 -j $((movi - 4)) -N4 "$base" | tr -d ' ')
  start=$((movi + 4))
  dd if="$base" of="$body" bs=1M iflag=skip_bytes,count_bytes skip="$start" count=$((list_size - 4)) status=none
  head -c "$start" "$base" > "$path.part"
  while [ "$(stat -c %s "$path.part")" -lt "$want" ]; do cat "$body" >> "$path.part"; done
  truncate -s "$want" "$path.part"
  rm -f "$body"
  mv "$path.part" "$path"
}

# A file of a repeated unit: the chunk FIRST, then COUNT times the chunk
# REST (both printf formats), doubled up to BYTES and cut there.
# Usage: make_doubled PATH BYTES FIRST COUNT REST
make_doubled() {
  local path=$1 want=$2 first=$3 count=$4 rest=$5 i
  [ -s "$path" ] && return 0
  echo "Making $(basename "$path") ($want bytes, once, cached in $cache)..."
  # shellcheck disable=SC2059
  printf "$first" > "$path.part"
  # shellcheck disable=SC2059
  for ((i = 0; i < count; i++)); do printf "$rest"; done >> "$path.part"
  while [ "$(stat -c %s "$path.part")" -lt "$want" ]; do
    cat "$path.part" "$path.part" > "$path.part2" && mv "$path.part2" "$path.part"
  done
  truncate -s "$want" "$path.part"
  mv "$path.part" "$path"
}

# The large cut-download source of the copy and frame-rate benchmarks: 50 s
# of noisy 640 x 480 div3 at 25 fps with 128 kbit/s MP3. Prints its path.
large_div3_clip() {
  local path=$cache/large-div3.avi
  make_clip "$path" \
    -f lavfi -i testsrc2=size=640x480:rate=25:duration=50,noise=alls=20:allf=t \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=50 \
    -c:v msmpeg4 -vtag div3 -g 25 -q:v 2 -c:a libmp3lame -b:a 128k -ac 2 >&2
  echo "$path"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs each named command line `rounds` times, alternating, and prints each
# median. A command line in SETUP[name], if set, runs untimed before each
# timing. Usage: compare ROUNDS name1 "cmd1" name2 "cmd2" ...
compare() {
  local rounds=$1; shift
  local names=() cmds=() i r
  while [ $# -gt 0 ]; do names+=("$1"); cmds+=("$2"); shift 2; done
  declare -gA MEDIAN=()
  local tmp; tmp=$(mktemp -d)
  for ((r = 0; r < rounds; r++)); do
    for i in "${!cmds[@]}"; do
      [ -n "${SETUP[${names[$i]}]:-}" ] && bash -c "${SETUP[${names[$i]}]}"
      time_once "${cmds[$i]}" >> "$tmp/$i"
    done
  done
  for i in "${!cmds[@]}"; do
    MEDIAN[${names[$i]}]=$(median < "$tmp/$i")
    printf '  %-28s median %8.4f s  (%s runs)\n' "${names[$i]}" "${MEDIAN[${names[$i]}]}" "$rounds"
  done
  rm -rf "$tmp"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
