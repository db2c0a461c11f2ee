// SPDX-License-Identifier: GPL-2.0-or-later
// How a framed audio stream is laid into its chunks: whether each chunk
// holds whole frames (begins with one and ends where one ends), and how many
// at the most. A preview may describe a stream frame by frame only when its
// players count a chunk's frames right from that: whole frames, one to a
// chunk where frames differ in length.
#pragma once

#include <cstdint>

#include "audio/audio_frame.h"

class ChunkFraming {
 public:
  explicit ChunkFraming(const FramedAudioSyntax& syntax) : syntax_(&syntax) {}

  // The payload of the next sound audio chunk.
  void examine(const std::uint8_t* data, std::uint32_t length);

  // Every chunk examined held whole frames (true when none was).
  bool wholeFrames() const { return whole_; }
  // The most frames one chunk held.
  std::uint32_t mostFrames() const { return mostFrames_; }

 private:
  const FramedAudioSyntax* syntax_;
  bool whole_ = true;
  std::uint32_t mostFrames_ = 0;
};
