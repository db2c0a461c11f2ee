// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stated_size_search.h"

#include <cstdio>

#include "detect/decoder_library.h"
#include "detect/resolution_probe.h"
#include "detect/stated_size_check.h"
#include "run/run_probe.h"
#include "run/stream_form.h"
#include "source/input_file.h"
#include "common/codec_table.h"
#include "run/run_report.h"

namespace {

// Tries keyframes in file order until one decodes at the size its own headers state. Each is read
// up to the next chunk, brought into a form the decoder takes alone, asked for its size and given
// one trial decode by the shared probe. The first success ends the search; running out of
// keyframes or trials ends it with a request for the size.
constexpr ReportLine kKeyframeStates{"keyframe_states_size", ReportTopic::SizeEvidence,
                                     "Keyframe #%d states a resolution of %d x %d.\n", "keyframe width height"};
constexpr ReportLine kDetected{"size_detected", ReportTopic::PictureSize, "Resolution detected: %d x %d\n",
                               "width height keyframe how"};
constexpr ReportLine kStatedFails{"stated_size_fails", ReportTopic::SizeEvidence,
                                  "It does not decode at that resolution.\n\n", "decodes"};
constexpr ReportLine kNoCarrier{"no_size_carrier", ReportTopic::Note,
                                "No keyframe from the start keyframe on carries a %s, which would state the "
                                "resolution.\n",
                                "carrier"};
constexpr ReportLine kNoStatedDecodes{"no_stated_size_decodes", ReportTopic::Note,
                                      "No keyframe decodes at the resolution it states.\n", ""};
constexpr ReportLine kGiveSize{"give_size", ReportTopic::Refusal, "Please give the resolution with -h and -v.\n", ""};

}  // namespace

StatedSize runStatedSizeSearch(fourcc codec, const PayloadForm& form, std::int32_t startKeyframe,
                               const ChunkScanner& scanner, ChunkRef startRef, int inputFd) {
  StatedSize found;
  ResolutionProbe probe(runReport());
  // A failed setup returns the default outcome, Failed, with no size.
  if (!setUpRunProbe(probe, codec, inputFd)) return found;
  const CodecInfo& row = *findCodec(codec);
  // Both dereferences need a codec that has a table row with a stream syntax.
  const StreamSyntax& syntax = *row.syntax;
  // The first search starts at the start keyframe's own tag.
  std::uint64_t position = startRef - 5;
  int stated = 0;
  // The number rises for skipped keyframes too, while only those stating a size use up a trial:
  // from 3, if 3 states none and 4 does, 4 is reported and one trial is spent.
  for (std::int32_t number = startKeyframe; stated < kMaxStatedSizeTrials; ++number) {
    // Searching one past the last position keeps the same keyframe from being found again.
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) break;
    position = keyframe;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkRef next = scanner.findNextBySize(keyframe, ChunkKind::Keyframe, nextKind);
    const ChunkBody body = scanner.readChunk(keyframe, next);
    if (!body.sizeFits) continue;
    const std::vector<std::uint8_t> decodable = decodableKeyframe(row, form, body.data, body.declaredSize);
    // An empty result means the chunk's own bytes serve, so pointer and length must switch
    // together.
    const std::uint8_t* payload = decodable.empty() ? body.data : decodable.data();
    const std::size_t length = decodable.empty() ? body.declaredSize : decodable.size();
    PictureSize picture;
    if (!syntax.statedSize(payload, length, picture)) continue;
    ++stated;
    runReport().tell(kKeyframeStates, {number, picture.width, picture.height});
    if (decodesAtStatedSize(probe, payload, static_cast<std::uint32_t>(length), picture.width, picture.height)) {
      found.outcome = StageOutcome::Done;
      found.width = picture.width;
      found.height = picture.height;
      found.keyframe = keyframe;
      runReport().tell(kDetected, {found.width, found.height, number, "stated"});
      return found;
    }
    // Checked before the failure is told, so that a lack of memory is not reported as a wrong
    // size.
    if (decoderMemoryRanOut()) {
      found.outcome = StageOutcome::OutOfMemory;
      return found;
    }
    runReport().tell(kStatedFails, {false});
  }
  if (stated == 0) {
    runReport().tell(kNoCarrier, {syntax.sizeCarrier});
  } else {
    runReport().tell(kNoStatedDecodes);
  }
  runReport().tell(kGiveSize);
  return found;
}
