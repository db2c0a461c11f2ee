// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/audio_vote_stage.h"

#include "audio/audio_vote.h"
#include "run/run_report.h"

namespace {

// Walks the chunks after the data start and hands the audio ones to a single vote, until the vote
// is finished or no further chunk is found.
constexpr ReportLine kNoAudio{"audio_none", ReportTopic::Audio, "No audio found in this file.\n", "format how"};

}  // namespace

AudioFormat runAudioVote(const ChunkScanner& scanner, std::uint64_t dataStart) {
  AudioVote vote;
  std::uint64_t position = dataStart;
  for (;;) {
    ChunkKind kind = ChunkKind::None;
    // The + 1 moves the search past the chunk last looked at, which would otherwise be found again
    // without end.
    const ChunkRef ref = scanner.findNextByTag(position + 1, kind);
    if (vote.finished()) break;
    if (ref == kNotFound) {
      if (!vote.format().present()) runReport().tell(kNoAudio, {"none", "none"});
      break;
    }
    // Every other kind is passed over, the index included.
    if (kind != ChunkKind::Audio) {
      position = ref;
      continue;
    }
    ChunkKind nextKind = ChunkKind::None;
    const ChunkRef next = scanner.findNextBySize(ref, ChunkKind::Audio, nextKind);
    const ChunkBody body = scanner.readChunk(ref, next);
    // A chunk whose size does not fit still goes to the vote, as a null body with its declared
    // size.
    vote.examine(body.sizeFits ? body.data : nullptr, body.declaredSize);
    position = ref;
  }
  return vote.format();
}
