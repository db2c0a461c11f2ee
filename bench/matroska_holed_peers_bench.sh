#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Holed Matroska and WebM downloads against the tools people try first: a
# tenth of the 64 KiB pieces zeroed (seeded), then each tool's output held
# against the intact file: pictures that decode exactly as one of the intact
# file's (framemd5, matched one for one by content) and the error lines a
# full decode prints. Beside them the ceiling: the pictures whose own block
# is intact and whose references since the last refresh are intact
# (bench/matroska_ceiling.py). Peers missing on the machine show "-".
#
# Usage: bench/matroska_holed_peers_bench.sh   (BENCH_SECONDS=90 by default;
#        BENCH_ROWS="h264_film vp9_film" picks rows)
source "$(dirname "$0")/common.sh"

seconds=${BENCH_SECONDS:-90}
rows=${BENCH_ROWS:-"h264_lavfi vp9_lavfi h264_film vp9_film"}
film=/usr/share/doc/opencv-doc/examples/data/Megamind.avi
work=$(mktemp -d /tmp/mkv-holed-peers.XXXXXX)
chmod 777 "$work"  # VLC refuses root and runs as nobody here
trap 'rm -rf "$work"' EXIT

lavfi="-f lavfi -i testsrc2=size=1280x720:rate=25:duration=$seconds,noise=alls=8:allf=t -f lavfi -i sine=frequency=440:sample_rate=48000:duration=$seconds -ac 2"
# The film looped to the clip's length and scaled to 1280 x 720, with its sound.
filmed="-stream_loop -1 -i $film -t $seconds -vf scale=1280:720 -ac 2"
h264="-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a ac3 -b:a 192k -threads 4 -f matroska"
vp9="-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -threads 4 -c:a libopus -b:a 128k -f webm"
declare -A MAKE=(
  [h264_lavfi]="$lavfi $h264" [vp9_lavfi]="$lavfi $vp9" [h264_film]="$filmed $h264" [vp9_film]="$filmed $vp9"
)
declare -A EXT=([h264_lavfi]=mkv [vp9_lavfi]=webm [h264_film]=mkv [vp9_film]=webm)

# A tool's output may make ffmpeg fail part-way: what it decoded is counted.
hashes() {
  { ffmpeg -nostdin -v quiet -i "$1" -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null || true; } |
    awk -F', *' '/^[0-9]/ { print $6 }'
}
correct() {
  [ -s "$2" ] || { echo 0; return; }
  hashes "$2" | awk 'NR == FNR { have[$1]++; next } have[$1] > 0 { have[$1]--; n++ } END { print n + 0 }' "$1" -
}
decoded() { [ -s "$1" ] && hashes "$1" | wc -l || echo 0; }
errors() {
  [ -s "$1" ] || { echo -; return; }
  { ffmpeg -nostdin -v error -i "$1" -map 0 -f null - 2>&1 || true; } | wc -l
}

tools=(
  "ffmpeg -c copy|mkv|ffmpeg -nostdin -v quiet -y -i IN -map 0 -c copy OUT"
  "mkvmerge|mkv|mkvmerge -q -o OUT IN"
  "gstreamer|mkv|gst-launch-1.0 -q filesrc location=IN ! matroskademux name=d d.video_0 ! queue ! matroskamux ! filesink location=OUT"
  "vlc|mkv|runuser -u nobody -- cvlc -q -I dummy IN --sout #std{access=file,mux=mkv,dst=OUT} vlc://quit"
  "KinotrailC -a|PREVIEW|$bin IN OUT -a"
  "KinotrailC -a -l|PREVIEW|$bin IN OUT -a -l"
)

declare -A RESULT=()
for row in $rows; do
  ext=${EXT[$row]}
  clip=$cache/mkv-holed-$row-$seconds.$ext
  if [ ! -s "$clip" ]; then
    echo "Making $(basename "$clip") (once, cached in $cache)..."
    # shellcheck disable=SC2086
    ffmpeg -nostdin -y -v error ${MAKE[$row]} "$clip.part" 2>/dev/null && mv "$clip.part" "$clip"
  fi
  in=$work/$row-holed.$ext
  python3 - "$clip" "$in" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
piece = 1 << 16
random.seed(7)
for at in range(0, len(data) - piece, piece):
    if random.random() < 0.1:
        data[at:at + piece] = bytes(piece)
open(sys.argv[2], 'wb').write(data)
PY
  chmod 644 "$in"
  hashes "$clip" > "$work/$row.intact"
  RESULT[$row,frames]=$(wc -l < "$work/$row.intact")
  RESULT[$row,ceiling]=$(python3 "$(dirname "$0")/matroska_ceiling.py" "$clip" "$in" "${row%%_*}")
  for tool in "${tools[@]}"; do
    IFS='|' read -r name out_ext cmd <<< "$tool"
    [ "$out_ext" = PREVIEW ] && { [ "$ext" = webm ] && out_ext=webm || out_ext=avi; }
    out=$work/$row-out.$out_ext
    rm -f "$out"
    # shellcheck disable=SC2046
    if ! command -v "$(set -- $cmd; [ "$1" = runuser ] && echo "$5" || echo "$1")" > /dev/null; then
      RESULT[$row,$name]="-"
      continue
    fi
    cmd=${cmd//IN/$in}
    cmd=${cmd//OUT/$out}
    # shellcheck disable=SC2086
    timeout 600 $cmd > /dev/null 2>&1 < /dev/null || true
    RESULT[$row,$name]="$(correct "$work/$row.intact" "$out") ($(decoded "$out")) / $(errors "$out")"
    rm -f "$out"
  done
done

echo
echo "Correct pictures (pictures decoded) / decode error lines; ${seconds} s 1280x720 clips, $(nproc) cores"
printf '%-18s' "tool"
for row in $rows; do printf '%-26s' "$row (${RESULT[$row,frames]})"; done
echo
for tool in "${tools[@]}"; do
  IFS='|' read -r name _ <<< "$tool"
  printf '%-18s' "$name"
  for row in $rows; do printf '%-26s' "${RESULT[$row,$name]}"; done
  echo
done
printf '%-18s' "ceiling"
for row in $rows; do printf '%-26s' "${RESULT[$row,ceiling]}"; done
echo
