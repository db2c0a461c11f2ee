// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/codec_from_bytes.h"

#include <cstdio>

#include "common/codec_table.h"
#include "source/codec_recognition.h"

BytesCodec settleCodecFromBytes(const InputFile& input, std::uint64_t dataStart, const AviHeader& header,
                                fourcc codec, bool codecNamed) {
  BytesCodec settled{codec, streamNumbersOf(header)};
  if (settled.streams.named) return settled;
  const VideoRecognition seen = recogniseVideo(input, dataStart);
  settled.streams.video = seen.videoStream;
  if (codecNamed || seen.codec == nullptr || seen.codec->code == codec) return settled;
  std::printf("The video chunks hold %s, so the %s codec is used.\n", seen.codec->syntax->bitstreamName,
              fourccText(seen.codec->code).c_str());
  std::printf("%s", seen.codec->announcement);
  settled.codec = seen.codec->code;
  return settled;
}

void printCodecHint(const InputFile& input, std::uint64_t dataStart, fourcc codec) {
  const VideoRecognition seen = recogniseVideo(input, dataStart);
  if (seen.codec == nullptr || seen.codec->code == codec) return;
  std::printf("The video chunks look like %s: try -c %s.\n", seen.codec->syntax->bitstreamName,
              fourccText(seen.codec->code).c_str());
}
