// SPDX-License-Identifier: GPL-2.0-or-later
// The resolution sweep: trial decodes of keyframe after keyframe until
// their picture sizes agree.
#pragma once

#include <cstdint>

#include "common/fourcc.h"
#include "run/stage_outcome.h"
#include "source/chunk_scanner.h"

// What the sweep found: when Done, whether the keyframes agreed on a size,
// and then the size.
struct SweptSize {
  StageOutcome outcome = StageOutcome::Done;
  bool found = false;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  // The start keyframe's own trial found the size agreed on: it decodes
  // cleanly there, which no later check need decode again.
  bool startDecodes = false;
};

// Hands keyframe after keyframe from startRef (keyframe number
// `startKeyframe`) to the resolution probe until three agree; gives their
// size then. Fails when the keyframes or the codec give out. `inputFd` is
// the open input, which the probe keeps the codec's output away from.
SweptSize runResolutionSweep(fourcc codec, std::int32_t startKeyframe, const ChunkScanner& scanner,
                             ChunkRef startRef, int inputFd);

// Candidate picture sizes for resolution detection.
constexpr std::uint32_t kMinWidth = 176;
constexpr std::uint32_t kMaxWidth = 1200;
constexpr std::uint32_t kMinHeight = 160;
constexpr std::uint32_t kMaxHeight = 720;
constexpr std::uint32_t kSizeStep = 16;

constexpr std::size_t kMaxSizeResults = 40;
// Keyframes the sweep visits at most: one that yields no size can cost
// thousands of trial decodes, and a file may hold thousands of them.
constexpr std::int32_t kMaxSweeps = 20;
