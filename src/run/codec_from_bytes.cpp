// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/codec_from_bytes.h"

#include <cstdio>

#include "common/codec_table.h"
#include "detect/codec_trial.h"
#include "source/codec_recognition.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

// Settles codec and video stream from the bytes of the video chunks when the header leaves them
// open. One recognition pass serves both settling the codec before the run and hinting at another
// one after a failed keyframe search. The MS MPEG-4 versions cannot be recognised that way, so
// they are told apart by trial: first by sweeping for a picture size with one version after the
// other, then, once a size is known, by decoding the start keyframe.
constexpr ReportLine kChunksHold{"codec_from_bytes", ReportTopic::Codec,
                                 "The video chunks hold %s, so the %s codec is used.\n", "bitstream name source"};
constexpr ReportLine kCodecHint{"codec_hint", ReportTopic::Note, "The video chunks look like %s: try -c %s.\n",
                                "bitstream hint"};
constexpr ReportLine kTryingVersion{"codec_version_tried", ReportTopic::Codec,
                                    "\nNo resolution found as %s; trying the %s codec.\n%s",
                                    "tried name announcement source"};
constexpr ReportLine kVersionDecodes{"codec_version_decodes", ReportTopic::Codec,
                                     "The start keyframe decodes as %s and not as %s, so the %s codec is used.\n%s",
                                     "name instead_of used announcement source"};

}  // namespace

namespace {

// The versions an unmarked file is tried with, the default first.
constexpr fourcc kMsMpeg4Versions[] = {kCodecDiv3, kCodecMp42};
constexpr std::size_t kVersionCount = sizeof kMsMpeg4Versions / sizeof kMsMpeg4Versions[0];

}  // namespace

BytesCodec settleCodecFromBytes(const InputFile& input, std::uint64_t dataStart, const AviHeader& header,
                                fourcc codec, bool codecNamed) {
  BytesCodec settled{codec, streamNumbersOf(header)};
  // Streams named by the header end it here, before any chunk is read, so `unmarked` stays false
  // and the codec passed in stands.
  if (settled.streams.named) return settled;
  const VideoRecognition seen = recogniseVideo(input, dataStart);
  settled.streams.video = seen.videoStream;
  settled.unmarked = !codecNamed && seen.codec == nullptr;
  // The video stream found above is kept in all three cases; only the codec is left as it came.
  if (codecNamed || seen.codec == nullptr || seen.codec->code == codec) return settled;
  runReport().tell(kChunksHold, {seen.codec->syntax->bitstreamName, fourccText(seen.codec->code), "bytes"});
  runReport().tell(kCodecAnnounced, {seen.codec->announcement, fourccText(seen.codec->code), "bytes"});
  settled.codec = seen.codec->code;
  return settled;
}

void printCodecHint(const InputFile& input, std::uint64_t dataStart, fourcc codec) {
  const VideoRecognition seen = recogniseVideo(input, dataStart);
  if (seen.codec == nullptr || seen.codec->code == codec) return;
  runReport().tell(kCodecHint, {seen.codec->syntax->bitstreamName, fourccText(seen.codec->code)});
}

SweptSize sweepMsMpeg4Versions(fourcc& codec, std::int32_t startKeyframe, const ChunkScanner& scanner,
                               ChunkRef startRef, int inputFd) {
  SweptSize swept;
  bool first = true;
  for (const fourcc version : kMsMpeg4Versions) {
    const CodecInfo* row = findCodec(version);
    // The version the caller came with is swept whatever its table row says; another one needs a
    // row whose size method is the trial grid.
    if (version != codec && (row == nullptr || row->sizeMethod != SizeMethod::TrialGrid)) continue;
    if (!first) {
      // `codec` still holds the version that just failed, because it is assigned only after the
      // next sweep. Starting from kCodecDiv3, the line names that as tried and kCodecMp42 as the
      // one to come.
      runReport().tell(kTryingVersion, {fourccText(codec), fourccText(version), row->announcement, "bytes"});
    }
    swept = runResolutionSweep(version, startKeyframe, scanner, startRef, inputFd);
    // Assigned before the result is looked at: when no sweep finds a size, the caller is left with
    // the last version tried.
    codec = version;
    first = false;
    // Running out of memory ends the loop as a found size does, and the caller tells the two apart
    // by the returned outcome.
    if (swept.found || swept.outcome == StageOutcome::OutOfMemory) break;
  }
  return swept;
}

fourcc confirmMsMpeg4Version(fourcc codec, const ChunkScanner& scanner, ChunkRef startRef, std::uint16_t width,
                             std::uint16_t height) {
  ChunkKind nextKind = ChunkKind::None;
  const ChunkBody body = scanner.readChunk(startRef, scanner.findNextBySize(startRef, ChunkKind::Keyframe, nextKind));
  // A keyframe that does not fit its declared size gives nothing to decode, so the codec stands.
  if (!body.sizeFits) return codec;
  const fourcc decoding =
      firstCodecDecoding(body.data, body.declaredSize, width, height, kMsMpeg4Versions, kVersionCount);
  // Zero means that no version decoded the keyframe, which is no ground for a change.
  if (decoding == 0 || decoding == codec) return codec;
  const CodecInfo* row = findCodec(decoding);
  runReport().tell(kVersionDecodes, {fourccText(decoding), fourccText(codec), fourccText(decoding), row->announcement,
                                     "bytes"});
  return decoding;
}
