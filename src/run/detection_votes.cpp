/*
 * Settles the picture size and the audio format by asking chunk after chunk and acting on the
 * answers. Both functions step through the file with the scanner, hand chunk bodies to a judge
 * (ResolutionProbe or AudioVote) and write the outcome into the RunSettings they are given. The
 * sweep may end the process through the farewell calls; the audio vote returns to its caller.
 */
#include "run/detection_votes.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "audio/audio_vote.h"
#include "common/vote.h"
#include "detect/decoder_library.h"
#include "detect/resolution_probe.h"
#include "run/console_frame.h"
#include "run/run_probe.h"
#include "source/input_file.h"

void runResolutionSweep(RunSettings& settings, const ChunkScanner& scanner, ChunkRef startRef, int inputFd) {
  ResolutionProbe probe;
  setUpRunProbe(probe, settings.codec, inputFd);
  probe.setStep(kSizeStep);
  probe.setMinWidth(kMinWidth);
  probe.setMinHeight(kMinHeight);
  probe.setMaxWidth(kMaxWidth);
  probe.setMaxHeight(kMaxHeight);

  // The first search starts at the start keyframe's own tag.
  std::uint32_t position = startRef - 5;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (std::int32_t sweep = 1; sizes.size() < kMaxSizeResults; ++sweep) {
    // Giving up here leaves width and height as they were and returns, unlike running out of
    // keyframes below, which can end the run.
    if (sweep > kMaxSweeps) {
      std::printf("No resolution agreed on after %d keyframes.\n", kMaxSweeps);
      return;
    }
    // A ref lies just past a four-byte tag: startRef 1004 gives position 999, so the first search
    // begins at 1000, on the tag itself. Later rounds begin past the ref last visited and cannot
    // find it again.
    const ChunkRef keyframe = scanner.findNextKeyframe(position + 1);
    if (keyframe == kNotFound) {
      // Files with sparse keyframes often keep fewer than three: a size that
      // every keyframe giving one agrees on is trusted.
      if (const auto* only = soleResult(sizes)) {
        settings.width = static_cast<std::uint16_t>(only->first);
        settings.height = static_cast<std::uint16_t>(only->second);
        std::printf("Resolution detected: %d x %d (keyframes agreeing: %d; no more keyframes in this file)\n",
                    settings.width, settings.height, static_cast<int>(sizes.size()));
        return;
      }
      std::printf("There are less than %d keyframes in this file.\n", settings.startKeyframe + sweep - 1);
      farewell(kExitFailed);
    }
    ChunkKind nextKind = ChunkKind::Keyframe;
    const ChunkRef next = scanner.findChunkAfter(keyframe, ChunkKind::Keyframe, nextKind);
    std::printf("Sweep #%d\n", sweep);
    ChunkBody body = scanner.readChunk(keyframe, next);
    if (body.sizeFits) {
      if (probe.probeKeyframe(body.data, body.declaredSize)) {
        sizes.emplace_back(probe.foundWidth(), probe.foundHeight());
      } else if (decoderMemoryRanOut()) {
        farewellOutOfMemory();
      } else if (probe.codecUnavailable()) {
        farewell(kExitFailed);
      }
    } else {
      std::printf("This frame appears to be corrupt.\n");
    }
    body.owned.reset();
    std::printf("\n");
    if (const auto* agreed = findAgreement(sizes)) {
      settings.width = static_cast<std::uint16_t>(agreed->first);
      settings.height = static_cast<std::uint16_t>(agreed->second);
      std::printf("Resolution detected: %d x %d\n", settings.width, settings.height);
      return;
    }
    position = keyframe;
  }
}

void runAudioVote(RunSettings& settings, const ChunkScanner& scanner) {
  AudioVote vote;
  std::uint32_t position = settings.dataStart;
  for (;;) {
    ChunkKind kind = ChunkKind::Keyframe;
    const ChunkRef ref = scanner.findNextChunk(position + 1, kind);
    // Tested before kNotFound, so a finished vote leaves without the no-audio message.
    if (vote.finished()) break;
    if (ref == kNotFound) {
      if (!vote.format().present()) std::printf("No audio found in this file.\n");
      break;
    }
    // Every other kind is passed over, the index included.
    if (kind != ChunkKind::Audio) {
      position = ref;
      continue;
    }
    ChunkKind nextKind = ChunkKind::Keyframe;
    const ChunkRef next = scanner.findChunkAfter(ref, ChunkKind::Audio, nextKind);
    const ChunkBody body = scanner.readChunk(ref, next);
    // A chunk whose size does not fit still goes to the vote, with null in place of its bytes.
    vote.examine(body.sizeFits ? body.data : nullptr, body.declaredSize);
    position = ref;
  }
  useAudioFormat(settings, vote.format());
}
