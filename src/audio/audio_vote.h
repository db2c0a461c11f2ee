// SPDX-License-Identifier: GPL-2.0-or-later
// The headerless audio vote: the audio chunks from the data start, in file
// order, tell which format the sound is. MPEG audio needs three chunks whose
// first headers agree on bitrate and sample rate; every format needs its
// frames to chain across the chunks, and the other framed formats of the
// audio codec table (AC-3) need nothing more. Where no format chains at all
// (chunks that hold a header and a few bytes each), the three agreeing
// headers alone name MPEG audio. A stream its chunks hold whole frames of is
// described frame by frame, any other by its bytes. The vote's result is the
// AudioFormat the preview describes the stream with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/audio_format.h"
#include "audio/audio_frame_chain.h"
#include "audio/chunk_framing.h"
#include "audio/mp3_frame_header.h"

// Audio chunks examined at the most, whatever their outcome.
constexpr std::size_t kMaxAudioChunks = 30;
// The chains read at most this much of one chunk (a second of the densest
// AC-3 is 80 KiB); the rest of a larger one counts as lost.
constexpr std::uint32_t kMaxChainedChunkBytes = 256 * 1024;

class AudioVote {
 public:
  AudioVote();

  // The next audio chunk: its payload, or nullptr when its size does not fit
  // (such a chunk breaks the chains and counts toward the limit).
  void examine(const std::uint8_t* data, std::uint32_t length);

  std::size_t examined() const { return examined_; }
  // The limit is reached, or the format is known and more chunks would not
  // change what the preview says of it.
  bool finished() const;
  // The format found; present() is false while there is none.
  AudioFormat format() const;

 private:
  bool mpegFound() const;
  // The first of the other formats' chains (in table order) that holds.
  const AudioFrameChain* otherFound() const;
  bool agreedUnchained() const;
  static AudioFormat laidIntoChunks(AudioFormat format, const AudioFrameChain& chain, const ChunkFraming& framing);
  bool firstMpegFrame(const std::uint8_t* data, std::uint32_t length, AudioFrame& frame) const;

  Mp3FrameHeader probe_;
  std::vector<std::pair<std::int32_t, std::int32_t>> results_;  // (bitrate, sample rate) as the probe reads them
  bool agreed_ = false;
  std::pair<std::int32_t, std::int32_t> agreement_;
  AudioFrame agreedFrame_;  // the frame header of the chunk that agreed
  bool agreedFrameRead_ = false;
  AudioFrameChain mpeg_{kMpegAudioFrames};
  std::vector<AudioFrameChain> others_;  // each framed format that its frames describe
  ChunkFraming mpegFraming_{kMpegAudioFrames};
  std::vector<ChunkFraming> otherFramings_;  // one to each of others_
  std::size_t examined_ = 0;
};
