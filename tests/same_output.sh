#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs two KinotrailC binaries over the same inputs and switch sets, and
# reports every case where the console output (stdout, and stderr apart),
# the exit status, the preview, the contact sheet or the codec log differ,
# byte for byte.
# For a change that is meant to change no output.
#   tests/same_output.sh OLD_BINARY NEW_BINARY WORK_DIR CLIP...
# Clips may be AVI, MP4/MOV or Matroska/WebM files (the run tells them by
# their bytes, not their names). Every clip is also tried cut to 60 %, with
# its first 64 KiB zeroed (no header, null padding), and with its first
# 8 KiB gone (no header, no padding). Runs at most four cases at once (JOBS
# to change); SWITCH_SETS, one set a line, replaces the switch sets below.
set -euo pipefail
[ $# -ge 4 ] || { sed -n '3,13p' "$0" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
work=$3
shift 3
jobs=${JOBS:-4}
rm -rf "$work"
mkdir -p "$work/inputs"

# The inputs: each clip and its damaged copies.
for clip in "$@"; do
  name=$(basename "$clip")
  name=${name%.*}-${name##*.}
  size=$(stat -c %s "$clip")
  cp "$clip" "$work/inputs/$name.avi"
  head -c $((size * 6 / 10)) "$clip" >"$work/inputs/$name-cut.avi"
  { head -c 65536 /dev/zero; tail -c +65537 "$clip"; } >"$work/inputs/$name-zeroed.avi"
  tail -c +8193 "$clip" >"$work/inputs/$name-headless.avi"
done
head -c 100000 /dev/zero >"$work/inputs/zeros.avi"

switch_sets=(
  "" "-a" "-l" "-a -l" "-t" "-a -t -l" "-f" "-f -a -r 30" "-k 3" "-k 2 -l -a" "-n 2" "-s 150000 -a"
  "-r 23,976" "-h 320 -v 240" "-h 320" "-c div3" "-c divx" "-c xvid" "-c mjpg" "-c h264 -a" "-c div3 -f"
  "-k 9999" "-c abcd" "-c toolong" "-x" "-n 0" "-s -5"
)
if [ -n "${SWITCH_SETS+set}" ]; then
  mapfile -t switch_sets <<<"$SWITCH_SETS"
fi

# One case a line: the input, then the switches.
cases=$work/cases
: >"$cases"
for input in "$work"/inputs/*.avi; do
  for switches in "${switch_sets[@]}"; do printf '%s\t%s\n' "$input" "$switches" >>"$cases"; done
done
# Runs that never get to the input.
for special in "" "--help" "--version" "missing.avi out.avi" "in.avi '' -a" "in.avi in.avi" "in.avi ."; do
  printf '%s\t%s\n' "-" "$special" >>"$cases"
done

run_case() {
  local number=$1 input=$2 switches=$3
  for side in old new; do
    local dir=$work/runs/$number/$side
    mkdir -p "$dir"
    local bin=$old
    [ "$side" = new ] && bin=$new
    if [ "$input" = - ]; then
      cp "$work/inputs/zeros.avi" "$dir/in.avi"
      (cd "$dir" && eval "\"$bin\" $switches" >stdout 2>stderr </dev/null; echo $? >status) || true
    else
      ln -s "$input" "$dir/in.avi"
      # shellcheck disable=SC2086 # the switches are words
      (cd "$dir" && "$bin" in.avi out.avi $switches >stdout 2>stderr </dev/null; echo $? >status) || true
    fi
  done
  echo "$(cat "$work/runs/$number/old/status")" >>"$work/statuses"
  local differs=""
  for f in stdout stderr status out.avi out.png outbug.txt; do
    local a=$work/runs/$number/old/$f b=$work/runs/$number/new/$f
    if [ -e "$a" ] || [ -e "$b" ]; then
      cmp -s "$a" "$b" || differs="$differs $f"
    fi
  done
  if [ -n "$differs" ]; then
    echo "DIFFERS $number ($(basename "$input") $switches):$differs"
  else
    rm -rf "$work/runs/$number"
  fi
}
export -f run_case
export old new work

total=$(wc -l <"$cases")
nl -ba -w1 -s$'\t' "$cases" | tr '\n' '\0' |
  xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r n i s <<<"$1"; run_case "$n" "$i" "$s"' _ {} |
  tee "$work/differences"
echo "$total cases ($(grep -cx 0 "$work/statuses") finished a preview, $(grep -cvx 0 "$work/statuses") failed)," \
  "$(wc -l <"$work/differences") differ"
[ ! -s "$work/differences" ]
