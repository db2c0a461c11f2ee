#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion script: every file name for the input (partial
# downloads have names of their own), AVI file names and directories for
# the output, codec names after -c, any file name after -j, every switch of the program's usage
# text after the two files, nothing for a switch's number; for both names
# of the command.
# Usage: completion_test.sh COMPLETION_SCRIPT BINARY
set -euo pipefail
script=$(realpath "$1") binary=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch clip.avi CLIP2.AVI notes.txt film.mkv.part film.crdownload 'film.avi.!qB' film.aria2 film
mkdir sub
# shellcheck source=/dev/null
source "$script"

# What the script offers for a command line whose last word (after its last
# blank) is the one being completed.
offers() {
  local line=$1
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  [ "$(complete -p "${COMP_WORDS[0]}")" = "complete -F _KinotrailC ${COMP_WORDS[0]}" ] ||
    fail "no completion for ${COMP_WORDS[0]}"
  _KinotrailC
  printf '%s\n' "${COMPREPLY[@]}"
}

switches=$(sed -n 's/^"\(-[A-Za-z]\)[ "].*/\1/p' <<<"$("$binary" --help)" | tr '\n' ' ')
[ -n "$switches" ] || fail "no switches in the usage text"

# command line | offered | not offered
rows=(
  "KinotrailC in.avi out.avi -c x|xvid|div3 divx"
  "KinotrailC |clip.avi CLIP2.AVI sub film.mkv.part film.crdownload film.avi.!qB film.aria2 film notes.txt|"
  "KinotrailC fi|film.mkv.part film.crdownload film.avi.!qB film.aria2 film|clip.avi"
  "KinotrailC clip.avi |clip.avi CLIP2.AVI sub|notes.txt film.mkv.part film"
  "kinotrail clip.avi |clip.avi CLIP2.AVI sub|notes.txt film"
  "KinotrailC in.avi out.avi |$switches|clip.avi"
  "KinotrailC in.avi out.avi -h ||-c clip.avi"
  "KinotrailC in.avi out.avi -j |clip.avi notes.txt sub|-c"
  "KinotrailC clip.avi -|-i|clip.avi --help"
)
for row in "${rows[@]}"; do
  IFS='|' read -r line offered absent <<<"$row"
  got=$(offers "$line")
  for word in $offered; do
    grep -qxF -- "$word" <<<"$got" || fail "'$line' does not offer $word: ${got//$'\n'/ }"
  done
  for word in $absent; do
    ! grep -qxF -- "$word" <<<"$got" || fail "'$line' offers $word: ${got//$'\n'/ }"
  done
done
echo "PASS: ${#rows[@]} command lines, switches $switches"
