#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Holed files against the tools people try first: for each damaged clip, the
# pictures each tool's output decodes exactly as a picture of the intact clip
# (framemd5, matched by content) and the error lines a full decode prints.
# Peers missing on the machine are shown as "-".
#
# Real footage rows (opencv-doc's example clips) come as they are or
# re-encoded: the film as shipped (Xvid + AC-3), the street camera (MS
# MPEG-4 v3) and the film in H.264 + AAC. Beside the tools, two rows: the
# ceiling (pictures whose own chunk and references are intact, which is the
# most any tool can decode exactly; bench/holed_ceiling.py) and the pictures
# some other tool decodes exactly that KinotrailC -a -l does not.
#
# Usage: bench/holed_peers_bench.sh   (BENCH_SECONDS=180 by default;
#        BENCH_ROWS="h264_aac torrent" picks rows)
source "$(dirname "$0")/common.sh"

seconds=${BENCH_SECONDS:-180}
rows=${BENCH_ROWS:-"h264_aac libxvid_b xvid_ac3 dual_audio torrent megamind vtest megamind_h264"}
footage=/usr/share/doc/opencv-doc/examples/data
work=$(mktemp -d /tmp/holed-peers.XXXXXX)
chmod 777 "$work"  # VLC refuses root and runs as nobody here
trap 'rm -rf "$work"' EXIT

rate=2997/125
noise="noise=alls=8:allf=t"
sound="-f lavfi -i anoisesrc=sample_rate=48000:duration=$seconds:amplitude=0.3:seed=5"
declare -A SOURCE=(
  [h264_aac]="testsrc2=size=640x360:rate=$rate:duration=$seconds,$noise"
  [libxvid_b]="mandelbrot=size=320x240:rate=$rate,trim=duration=$seconds,$noise"
  [xvid_ac3]="life=size=320x240:rate=$rate:mold=10:ratio=0.2:death_color=#202020:life_color=#c0a040,trim=duration=$seconds,$noise"
  [dual_audio]="testsrc2=size=480x270:rate=$rate:duration=$seconds,$noise"
  [torrent]="testsrc2=size=640x360:rate=$rate:duration=$seconds,$noise"
)
declare -A CODECS=(
  [h264_aac]="-c:v libx264 -bf 3 -g 50 -preset fast -crf 26 -c:a aac -b:a 128k"
  [libxvid_b]="-c:v libxvid -bf 2 -g 100 -q:v 4 -c:a libmp3lame -b:a 128k"
  [xvid_ac3]="-c:v mpeg4 -vtag XVID -g 100 -q:v 4 -c:a ac3 -b:a 192k"
  [dual_audio]="-map 0 -map 1 -map 2 -c:v mpeg4 -vtag XVID -bf 2 -g 50 -q:v 4 -c:a:0 ac3 -b:a:0 192k -c:a:1 libmp3lame -b:a:1 128k"
  [torrent]="-c:v mpeg4 -vtag XVID -bf 2 -g 250 -q:v 3 -c:a libmp3lame -b:a 128k"
)
declare -A EXTRA=(
  [dual_audio]="-f lavfi -i sine=frequency=300:sample_rate=44100:duration=$seconds"
)
# Real footage: the example clip, and the arguments it is re-encoded with
# (none: as it is).
declare -A REAL=([megamind]=Megamind.avi [vtest]=vtest.avi [megamind_h264]=Megamind.avi)
declare -A REAL_CODECS=(
  [megamind_h264]="-c:v libx264 -bf 3 -g 50 -preset fast -crf 26 -c:a aac -b:a 128k"
)

zero() { dd if=/dev/zero of="$1" bs=4096 iflag=count_bytes oflag=seek_bytes seek="$2" count="$3" conv=notrunc status=none; }

# The damage: 40 holes of 4 KiB spread between the first and last 64 KiB,
# or (torrent) one 64 KiB piece in ten zeroed, the first piece spared.
damage() {
  local clip=$1 out=$2 kind=$3 size i
  cp "$clip" "$out"
  size=$(stat -c %s "$clip")
  if [ "$kind" = torrent ]; then
    for ((i = 1; i < size / 65536; i++)); do
      if (( (i * 2654435761 >> 7) % 10 == 3 )); then zero "$out" $((i * 65536)) 65536; fi
    done
  else
    for ((i = 0; i < 40; i++)); do zero "$out" $((65536 + (size - 131072) * i / 40)) 4096; done
  fi
}

hashes() { ffmpeg -nostdin -v quiet -i "$1" -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null | awk -F', *' '/^[0-9]/ { print $6 }'; }

# The pictures of $2 matched one for one by content against those of $1's
# list, as hashes.
matched() {
  [ -s "$2" ] || return 0
  hashes "$2" | awk 'NR == FNR { have[$1]++; next } have[$1] > 0 { have[$1]--; print }' "$1" -
}

# Pictures in any of the lists after the first (as many times as in the
# one that has it most often) beyond those in the first.
beyond() {
  awk 'FILENAME == ARGV[1] { ours[$1]++; next }
       { n[FILENAME, $1]++; if (n[FILENAME, $1] > most[$1]) most[$1] = n[FILENAME, $1] }
       END { for (h in most) if (most[h] > ours[h]) extra += most[h] - ours[h]; print extra + 0 }' "$@"
}

errors() {
  [ -s "$1" ] || { echo -; return; }
  ffmpeg -nostdin -v error -i "$1" -map 0 -f null - 2>&1 | wc -l
}

# Each tool: name, then a command line with IN and OUT (its extension is the
# tool's own container).
tools=(
  "ffmpeg copy|avi|ffmpeg -nostdin -v quiet -y -i IN -map 0 -c copy OUT"
  "ffmpeg ignore_err|avi|ffmpeg -nostdin -v quiet -y -err_detect ignore_err -i IN -map 0 -c copy OUT"
  "mkvmerge|mkv|mkvmerge -q -o OUT IN"
  "gstreamer|mkv|gst-launch-1.0 -q filesrc location=IN ! avidemux name=d d.video_0 ! queue ! matroskamux ! filesink location=OUT"
  "mencoder|avi|mencoder -really-quiet IN -oac copy -ovc copy -o OUT"
  "vlc|avi|runuser -u nobody -- cvlc -q -I dummy IN --sout #std{access=file,mux=avi,dst=OUT} vlc://quit"
  "KinotrailC -a|avi|$bin IN OUT -a"
  "KinotrailC -a -l|avi|$bin IN OUT -a -l"
)

declare -A RESULT=()
for row in $rows; do
  if [ -n "${REAL[$row]:-}" ]; then
    source_clip=$footage/${REAL[$row]}
    [ -s "$source_clip" ] || { echo "No $source_clip (opencv-doc): row $row left out"; continue; }
    clip=$source_clip
    if [ -n "${REAL_CODECS[$row]:-}" ]; then
      clip=$cache/holed-$row.avi
      # shellcheck disable=SC2086
      make_clip "$clip" -i "$source_clip" ${REAL_CODECS[$row]}
    fi
  else
    clip=$cache/holed-$row-$seconds.avi
    # shellcheck disable=SC2086
    make_clip "$clip" -f lavfi -i "${SOURCE[$row]}" $sound ${EXTRA[$row]:-} ${CODECS[$row]}
  fi
  in=$work/$row-holed.avi
  damage "$clip" "$in" "$row"
  hashes "$clip" > "$work/$row.intact"
  RESULT[$row,frames]=$(wc -l < "$work/$row.intact")
  RESULT[$row,ceiling]=$(python3 "$(dirname "$0")/holed_ceiling.py" "$clip" "$in")
  peers=()
  for tool in "${tools[@]}"; do
    IFS='|' read -r name ext cmd <<< "$tool"
    out=$work/$row-out.$ext
    rm -f "$out"
    if ! command -v "$(set -- $cmd; [ "$1" = runuser ] && echo "$5" || echo "$1")" > /dev/null; then
      RESULT[$row,$name]="-"
      continue
    fi
    cmd=${cmd//IN/$in}
    cmd=${cmd//OUT/$out}
    # shellcheck disable=SC2086
    timeout 600 $cmd > /dev/null 2>&1 < /dev/null || true
    list=$work/$row-${name// /_}.matched
    matched "$work/$row.intact" "$out" > "$list"
    RESULT[$row,$name]="$(wc -l < "$list") / $(errors "$out")"
    case $name in KinotrailC*) ;; *) peers+=("$list") ;; esac
    rm -f "$out"
  done
  RESULT[$row,beyond]=$(beyond "$work/$row-KinotrailC_-a_-l.matched" "${peers[@]}")
done

echo
echo "Correct pictures / decode error lines, lavfi clips of ${seconds} s, real footage as long as it is (intact picture count in brackets)"
printf '%-20s' "tool"
for row in $rows; do printf '%-22s' "$row (${RESULT[$row,frames]})"; done
echo
for tool in "${tools[@]}"; do
  IFS='|' read -r name _ <<< "$tool"
  printf '%-20s' "$name"
  for row in $rows; do printf '%-22s' "${RESULT[$row,$name]:-}"; done
  echo
done
printf '%-20s' "ceiling"
for row in $rows; do printf '%-22s' "${RESULT[$row,ceiling]:-}"; done
echo
printf '%-20s' "peers' beyond -l"
for row in $rows; do printf '%-22s' "${RESULT[$row,beyond]:-}"; done
echo
