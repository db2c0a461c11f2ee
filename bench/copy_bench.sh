#!/usr/bin/env bash
# The copy path on a large cut download: KinotrailC (size from the file's own
# header, so no detection) against ffmpeg's stream copy, cp and cat.
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
clip=$cache/large-div3.avi
cut=$cache/large-div3-cut.avi
make_clip "$clip" \
  -f lavfi -i testsrc2=size=640x480:rate=25:duration=50,noise=alls=20:allf=t \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=50 \
  -c:v msmpeg4 -vtag div3 -g 25 -q:v 2 -c:a libmp3lame -b:a 128k -ac 2
make_cut "$clip" "$cut" 90
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$cut" > /dev/null  # page-cache the input
echo "Input: $cut ($(stat -c %s "$cut") bytes), $(nproc) cores"
compare "$rounds" \
  kinotrail "'$bin' '$cut' '$out/k.avi'" \
  ffmpeg-copy "ffmpeg -nostdin -y -v error -i '$cut' -c copy '$out/f.avi'" \
  cp "cp '$cut' '$out/c.avi'" \
  cat "cat '$cut' > /dev/null"
echo "  ratio kinotrail / ffmpeg-copy: $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[ffmpeg-copy]}")  (target <= 1.0)"
echo "  ratio kinotrail / cp:          $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cp]}")  (target <= 1.5)"
echo "  ratio kinotrail / cat:         $(ratio "${MEDIAN[kinotrail]}" "${MEDIAN[cat]}")"
