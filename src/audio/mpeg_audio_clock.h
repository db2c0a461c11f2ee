// The playing time of an MPEG audio stream handed over chunk by chunk,
// counted from the frame headers themselves: each header tells how long its
// frame is and how long it plays, so streams of varying bitrate count right.
// A frame may run on into the next chunk; a chunk may begin inside a frame.
#pragma once

#include <cstdint>

#include "audio/mpeg_audio_frame.h"

class MpegAudioClock {
 public:
  MpegAudioClock() = default;
  virtual ~MpegAudioClock() = default;

  // The next chunk of the stream, in file order.
  void feed(const std::uint8_t* data, std::uint32_t length);
  // Stream bytes were lost (a damaged chunk): the next chunk is searched for
  // a frame header afresh instead of being stepped into.
  void lose();

  // Frames counted, and the time they play, in seconds.
  std::uint64_t frames() const { return frames_; }
  double seconds() const;

 private:
  bool acceptable(const std::uint8_t* header, MpegAudioFrame& frame) const;
  // Offset of the first header at or after `from` that starts a frame
  // (confirmed by the header after it when that lies in the data), or `length`.
  std::uint32_t resync(const std::uint8_t* data, std::uint32_t length, std::uint32_t from) const;
  void count(const MpegAudioFrame& frame);

  bool locked_ = false;      // the stream's version, layer and rate are known
  MpegAudioFrame stream_;    // the first frame counted
  bool inStep_ = false;      // the next frame starts `skip_` bytes into the next chunk
  std::uint32_t skip_ = 0;
  // Up to three header bytes at the end of a chunk whose header runs on.
  std::uint8_t partial_[kMpegAudioHeaderSize] = {};
  std::uint32_t partialCount_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t samples_ = 0;
};
