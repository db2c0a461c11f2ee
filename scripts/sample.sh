#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The main job on a built-in sample: makes a clip whose download "broke"
# (its head zero-filled, its end cut off), builds a preview of it and shows
# with ffprobe and ffmpeg that the preview plays, and writes a contact sheet
# of it beside it. Only the program is built, its build log shown only when
# the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
KINOTRAIL_NO_BUILD=1 scripts/setup.sh
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
echo "== Building KinotrailC"
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target KinotrailC -j"$(nproc)"; } \
    >"$build_log" 2>&1; then
  cat "$build_log"
  exit 1
fi
work=${SAMPLE_DIR:-build/sample}
mkdir -p "$work"
clip="$work/original.avi"
broken="$work/broken-download.avi"
preview="$work/preview.avi"
sheet="$work/preview.png"

ffmpeg -nostdin -y -v error \
  -f lavfi -i testsrc2=size=512x384:rate=25:duration=8 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 3 -c:a libmp3lame -b:a 128k -ac 2 "$clip"

# A download that stopped at 60% and whose first 256 KiB never arrived.
size=$(stat -c %s "$clip")
head -c $((size * 60 / 100)) "$clip" > "$broken"
dd if=/dev/zero of="$broken" bs=1024 count=256 conv=notrunc status=none
echo "== Damaged input: $broken ($(stat -c %s "$broken") bytes, header gone, end cut off)"
if ffprobe -v error "$broken" >/dev/null 2>&1; then
  echo "   ffprobe can still read it"
else
  echo "   ffprobe cannot read it"
fi

echo "== Running: KinotrailC $broken $preview -a -t"
# Progress lines overwrite each other on a terminal; here only the last of
# each run of them is shown.
build/KinotrailC "$broken" "$preview" -a -t | tr '\r' '\n' |
  awk '/frames written\/skipped|^Progress:/ { held = $0; next } { if (held != "") print held; held = ""; print }'

echo "== ffprobe of the preview:"
ffprobe -v error -show_entries stream=index,codec_type,codec_name,width,height,sample_rate -of compact "$preview"
echo "== Decoding the whole preview with ffmpeg:"
errors=$(ffmpeg -nostdin -v error -i "$preview" -f null - 2>&1 | head -n 5)
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$preview")
if [ -z "$errors" ]; then
  echo "   $frames video frames decoded, no errors: the preview plays."
else
  echo "   decode errors:"; echo "$errors"; exit 1
fi
echo "== Contact sheet of the preview: $sheet"
ffprobe -v error -show_entries stream=codec_name,width,height -of compact "$sheet"
