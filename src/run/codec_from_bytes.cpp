// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/codec_from_bytes.h"

#include <cstdio>

#include "common/codec_table.h"
#include "detect/codec_trial.h"
#include "source/codec_recognition.h"

namespace {

// The versions an unmarked file is tried with, the default first.
constexpr fourcc kMsMpeg4Versions[] = {kCodecDiv3, kCodecMp42};
constexpr std::size_t kVersionCount = sizeof kMsMpeg4Versions / sizeof kMsMpeg4Versions[0];

}  // namespace

BytesCodec settleCodecFromBytes(const InputFile& input, std::uint64_t dataStart, const AviHeader& header,
                                fourcc codec, bool codecNamed) {
  BytesCodec settled{codec, streamNumbersOf(header)};
  if (settled.streams.named) return settled;
  const VideoRecognition seen = recogniseVideo(input, dataStart);
  settled.streams.video = seen.videoStream;
  settled.unmarked = !codecNamed && seen.codec == nullptr;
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

SweptSize sweepMsMpeg4Versions(fourcc& codec, std::int32_t startKeyframe, const ChunkScanner& scanner,
                               ChunkRef startRef, int inputFd) {
  SweptSize swept;
  bool first = true;
  for (const fourcc version : kMsMpeg4Versions) {
    const CodecInfo* row = findCodec(version);
    if (version != codec && (row == nullptr || row->sizeMethod != SizeMethod::TrialGrid)) continue;
    if (!first) {
      std::printf("\nNo resolution found as %s; trying the %s codec.\n%s", fourccText(codec).c_str(),
                  fourccText(version).c_str(), row->announcement);
    }
    swept = runResolutionSweep(version, startKeyframe, scanner, startRef, inputFd);
    codec = version;
    first = false;
    if (swept.found || swept.outcome == StageOutcome::OutOfMemory) break;
  }
  return swept;
}

fourcc confirmMsMpeg4Version(fourcc codec, const ChunkScanner& scanner, ChunkRef startRef, std::uint16_t width,
                             std::uint16_t height) {
  ChunkKind nextKind = ChunkKind::None;
  const ChunkBody body = scanner.readChunk(startRef, scanner.findNextBySize(startRef, ChunkKind::Keyframe, nextKind));
  if (!body.sizeFits) return codec;
  const fourcc decoding =
      firstCodecDecoding(body.data, body.declaredSize, width, height, kMsMpeg4Versions, kVersionCount);
  if (decoding == 0 || decoding == codec) return codec;
  const CodecInfo* row = findCodec(decoding);
  std::printf("The start keyframe decodes as %s and not as %s, so the %s codec is used.\n%s",
              fourccText(decoding).c_str(), fourccText(codec).c_str(), fourccText(decoding).c_str(),
              row->announcement);
  return decoding;
}
