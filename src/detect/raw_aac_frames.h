// SPDX-License-Identifier: GPL-2.0-or-later
// Raw AAC frames (no ADTS header) told apart by trial decoding: a frame is
// the shortest run of bytes that decodes as exactly one frame with no
// error. An AVI's audio chunks and an MP4's media data hold such frames
// when the configuration that would say how to read them is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/aac_config.h"

// No AAC LC frame of one or two channels is longer (6144 bits a channel).
constexpr std::size_t kMaxAacFrameBytes = 1536;
constexpr std::size_t kMaxAacChannelFrameBytes = 768;

// The longest frame of the configuration's channels (its channel
// configuration: 1, 2, or 6 for 5.1), and never under two channels' bound.
std::size_t maxAacFrameBytes(const AacConfig& config);

// The lengths of the frames that `length` bytes begin with under `config`,
// at most `maxFrames` of them; the walk stops where no length decodes. What
// the decoder prints is discarded.
std::vector<std::uint32_t> rawAacFrameLengths(const std::uint8_t* bytes, std::size_t length, const AacConfig& config,
                                              std::size_t maxFrames);

// The configurations of `candidates` under which each run of `runs` (an
// audio chunk each) is whole frames and nothing else, with the frames each
// run holds on average; empty when the runs are no raw AAC.
struct TilingAacConfig {
  AacConfig config;
  double framesPerRun = 0.0;
};
std::vector<TilingAacConfig> tilingAacConfigs(const std::vector<std::vector<std::uint8_t>>& runs,
                                              const std::vector<AacConfig>& candidates);

// The frames of `runs` from `first` on under `config`, each cut as
// rawAacFrameLengths cuts it (at most `maxFramesPerRun`), through one
// decoder; and how many of those runs they tile wholly.
struct AacRunCount {
  std::uint64_t frames = 0;
  std::size_t wholeRuns = 0;
};
AacRunCount countRawAacFrames(const std::vector<std::vector<std::uint8_t>>& runs, std::size_t first,
                              const AacConfig& config, std::size_t maxFramesPerRun,
                              std::size_t maxBrokenRuns = SIZE_MAX);

class RawAacDecoder;

// Whether bytes open with a raw AAC frame under one configuration: some
// length of them, up to the longest frame, decodes as exactly one frame.
// One decoder for every call; what it prints is discarded.
class RawAacFrameJudge {
 public:
  explicit RawAacFrameJudge(const AacConfig& config);
  ~RawAacFrameJudge();
  RawAacFrameJudge(const RawAacFrameJudge&) = delete;
  RawAacFrameJudge& operator=(const RawAacFrameJudge&) = delete;
  bool opensWithFrame(const std::uint8_t* bytes, std::size_t length);

 private:
  std::unique_ptr<RawAacDecoder> decoder_;
  std::size_t maxFrameBytes_;
};
