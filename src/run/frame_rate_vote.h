// SPDX-License-Identifier: GPL-2.0-or-later
// The frame-rate stage after the audio vote: when neither an AVI header nor
// the command line gave the frame rate, the streams themselves are asked.
#pragma once

#include <optional>

#include "run/run_plan.h"
#include "source/chunk_scanner.h"

// Reads a bounded stretch of chunks from the start keyframe and, when the
// evidence there is sound, returns the frame rate and prints where it came
// from. Otherwise it returns nothing, prints nothing, and the default rate
// stays. Reads the plan's codec, size and audio.
std::optional<double> runFrameRateVote(const RunPlan& plan, const ChunkScanner& scanner, ChunkRef startRef);

// Reading ahead stops once the evidence is enough (run/audio_clock_evidence.h,
// run/picture_timing_evidence.h), or this many bytes of chunks (headers
// included) or this many chunks have been read: tiny chunks in great number
// cost time and memory out of proportion to their bytes.
constexpr std::uint64_t kReadAheadBytes = 64ull * 1024 * 1024;
constexpr std::uint32_t kReadAheadChunks = 20000;
// A stream whose picture headers have not agreed by this many video frames
// is not read further for them.
constexpr std::uint32_t kMaxTimingPictures = 300;
// Keyframes whose chunks are damaged passed over in looking for the first
// one whose parameters state a fixed rate.
constexpr std::uint32_t kStatedRateKeyframes = 8;
