#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The output check itself: tests/same_output.sh over a small clip, the
# binary against itself and against wrappers of it that each change one
# thing (a byte of the preview, a line of standard output or error, the
# exit status). The check passes the first and fails each other, naming
# exactly what differs.
# Usage: same_output_test.sh SAME_OUTPUT_SCRIPT BINARY
set -euo pipefail
checker=$(realpath "$1") binary=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -c:v msmpeg4 -g 10 "$scratch/clip.avi"

# What each wrapper does after running the binary, and what then differs.
change_same=""
change_preview="[ -f out.avi ] && printf '\\001' | dd of=out.avi bs=1 seek=5000 conv=notrunc status=none"
change_stdout="echo one more line"
change_stderr="echo one more line >&2"
change_status='status=$(( (status + 1) % 256 ))'
for name in same preview stdout stderr status; do
  change_var=change_$name
  differs=$name
  [ "$name" = same ] && differs=""
  [ "$name" = preview ] && differs=out.avi
  wrapper=$scratch/$name
  {
    echo '#!/bin/sh'
    echo "\"$binary\" \"\$@\""
    echo 'status=$?'
    echo "${!change_var}"
    echo 'exit $status'
  } >"$wrapper"
  chmod +x "$wrapper"
  set +e
  JOBS=2 SWITCH_SETS="" "$checker" "$binary" "$wrapper" "$scratch/work-$name" "$scratch/clip.avi" >"$scratch/$name.log" 2>&1
  status=$?
  set -e
  if [ -z "$differs" ]; then
    [ $status -eq 0 ] || fail "$name: the binary differs from itself: $(cat "$scratch/$name.log")"
    grep -q ', 0 differ$' "$scratch/$name.log" || fail "$name: no closing count"
    continue
  fi
  [ $status -ne 0 ] || fail "$name: the check passed a changed $differs"
  lines=$(grep -c '^DIFFERS ' "$scratch/$name.log" || true)
  [ "$lines" -gt 0 ] || fail "$name: no case reported"
  others=$(grep '^DIFFERS ' "$scratch/$name.log" | grep -vc "): $differs\$" || true)
  [ "$others" -eq 0 ] || fail "$name: cases reported with other differences: $(grep '^DIFFERS ' "$scratch/$name.log")"
  grep -q ", $lines differ\$" "$scratch/$name.log" || fail "$name: the closing count is not $lines"
done
echo "same_output.sh tells every change apart"
