// SPDX-License-Identifier: GPL-2.0-or-later
// The chain test of a framed audio format: the audio chunks, in file order,
// are read as one byte stream, and the format holds only when frame after
// frame of one stream follows where the one before it ends, over several
// frames. Chance sync words inside other data (AC-3 bytes that look like an
// MPEG audio header, or the reverse) do not chain, so a chain names the
// format its bytes really are.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_frame.h"

// Frames in a row that make a chain.
constexpr std::uint32_t kChainFrames = 8;

class AudioFrameChain {
 public:
  explicit AudioFrameChain(const FramedAudioSyntax& syntax) : syntax_(&syntax) {}

  // The payload of the next audio chunk.
  void feed(const std::uint8_t* data, std::uint32_t length);
  // Stream bytes were lost (a damaged chunk): a chain is begun afresh.
  void lose();

  const FramedAudioSyntax& syntax() const { return *syntax_; }
  // kChainFrames frames in a row have been found.
  bool holds() const { return held_; }
  // The first frame of the chain that held.
  const AudioFrame& stream() const { return stream_; }
  // Frames of that stream, found in a row, had different bitrates.
  bool variableBitrate() const { return variable_; }
  // The bytes a second of that stream takes, over the frames of its chains
  // (0 before one holds).
  std::uint32_t averageBytesPerSecond() const;

 private:
  void walk();
  void frameFound(const AudioFrame& frame);

  const FramedAudioSyntax* syntax_;
  // Stream bytes from the first frame of the current run (or the search
  // position) on; bytes before `at_` have been read.
  std::vector<std::uint8_t> buffer_;
  std::uint32_t at_ = 0;
  std::uint32_t run_ = 0;         // frames in a row ending at `at_`
  std::uint32_t runStart_ = 0;    // where the first of them begins
  AudioFrame runFirst_;
  bool runVariable_ = false;
  bool held_ = false;
  AudioFrame stream_;
  bool variable_ = false;
  std::uint64_t runBytes_ = 0, runSamples_ = 0;        // of the current run
  std::uint64_t streamBytes_ = 0, streamSamples_ = 0;  // of the runs that held
};
