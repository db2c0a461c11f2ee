// SPDX-License-Identifier: GPL-2.0-or-later
// The playing time of an audio stream handed over chunk by chunk. A framed
// stream (MPEG audio, AC-3) is counted from its frame headers: each tells
// how long its frame is and how long it plays, so streams of varying
// bitrate count right; a frame may run on into the next chunk and a chunk
// may begin inside a frame. A stream of constant byte rate (PCM) is counted
// in bytes at the rate its format states.
#pragma once

#include <cstdint>

#include "audio/audio_codec_table.h"
#include "audio/audio_format.h"
#include "audio/audio_frame.h"

class AudioClock {
 public:
  // The stream's format says how its time is told; one the table has no
  // timing for (or no row) never gets a time.
  explicit AudioClock(const AudioFormat& format);

  // The next chunk of the stream, in file order.
  void feed(const std::uint8_t* data, std::uint32_t length);
  // Stream bytes were lost (a damaged chunk): the next chunk is searched for
  // a frame header afresh instead of being stepped into.
  void lose();

  // Frames counted (0 for a stream counted in bytes), and the time the
  // stream played, in seconds.
  std::uint64_t frames() const { return frames_; }
  double seconds() const;

 private:
  void feedFrames(const std::uint8_t* data, std::uint32_t length);
  bool acceptable(const std::uint8_t* header, AudioFrame& frame) const;
  // Offset of the first header at or after `from` that starts a frame
  // (confirmed by the header after it when that lies in the data), or `length`.
  std::uint32_t resync(const std::uint8_t* data, std::uint32_t length, std::uint32_t from) const;
  void count(const AudioFrame& frame);

  AudioTiming timing_ = AudioTiming::Untold;
  const FramedAudioSyntax* frameSyntax_ = nullptr;  // with Frames
  std::uint32_t headerSize_ = 0;
  std::uint32_t bytesPerSecond_ = 0;
  std::uint64_t bytes_ = 0;  // counted in bytes: all fed so far

  bool locked_ = false;      // the stream's version, layer and rate are known
  AudioFrame stream_;        // the first frame counted
  bool inStep_ = false;      // the next frame starts `skip_` bytes into the next chunk
  std::uint32_t skip_ = 0;
  // The first bytes of a header at the end of a chunk, when it runs on.
  std::uint8_t partial_[kMaxFrameHeaderSize] = {};
  std::uint32_t partialCount_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t samples_ = 0;
};
