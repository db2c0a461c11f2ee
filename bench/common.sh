# Shared helpers of the benchmark scripts (sourced).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${BENCH_CACHE:-$root/build/bench-cache}
bin=${KINOTRAIL_BIN:-$root/build/KinotrailC}
mkdir -p "$cache"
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

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs each named command line `rounds` times, alternating, and prints each
# median. Usage: compare ROUNDS name1 "cmd1" name2 "cmd2" ...
compare() {
  local rounds=$1; shift
  local names=() cmds=() i r
  while [ $# -gt 0 ]; do names+=("$1"); cmds+=("$2"); shift 2; done
  declare -gA MEDIAN=()
  local tmp; tmp=$(mktemp -d)
  for ((r = 0; r < rounds; r++)); do
    for i in "${!cmds[@]}"; do time_once "${cmds[$i]}" >> "$tmp/$i"; done
  done
  for i in "${!cmds[@]}"; do
    MEDIAN[${names[$i]}]=$(median < "$tmp/$i")
    printf '  %-28s median %8.4f s  (%s runs)\n' "${names[$i]}" "${MEDIAN[${names[$i]}]}" "$rounds"
  done
  rm -rf "$tmp"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
