#include "audio/mpeg_audio_clock.h"

double MpegAudioClock::seconds() const {
  return locked_ ? static_cast<double>(samples_) / stream_.sampleRate : 0.0;
}

bool MpegAudioClock::acceptable(const std::uint8_t* header, MpegAudioFrame& frame) const {
  return decodeMpegAudioFrame(header, frame) && (!locked_ || frame.sameStreamAs(stream_));
}

void MpegAudioClock::count(const MpegAudioFrame& frame) {
  if (!locked_) {
    stream_ = frame;
    locked_ = true;
  }
  ++frames_;
  samples_ += frame.samples;
}

std::uint32_t MpegAudioClock::resync(const std::uint8_t* data, std::uint32_t length, std::uint32_t from) const {
  for (std::uint32_t at = from; at + kMpegAudioHeaderSize <= length; ++at) {
    MpegAudioFrame frame;
    if (!acceptable(data + at, frame)) continue;
    // Frame data can hold a chance sync; a real frame is followed by another.
    const std::uint64_t next = std::uint64_t{at} + frame.bytes;
    MpegAudioFrame following;
    if (next + kMpegAudioHeaderSize > length) return at;
    if (acceptable(data + next, following) && following.sameStreamAs(frame)) return at;
  }
  return length;
}

void MpegAudioClock::lose() {
  inStep_ = false;
  skip_ = 0;
  partialCount_ = 0;
}

void MpegAudioClock::feed(const std::uint8_t* data, std::uint32_t length) {
  // `stepping`: `at` is where the next frame begins, known from the frame
  // before it; otherwise a header is searched for.
  bool stepping = inStep_;
  std::uint64_t at = skip_;
  if (stepping && partialCount_ > 0) {
    // Complete the header that the previous chunk began.
    const std::uint32_t begun = partialCount_;
    const std::uint32_t needed = kMpegAudioHeaderSize - begun;
    if (length < needed) {
      // Still not the whole header.
      for (std::uint32_t i = 0; i < length; ++i) partial_[partialCount_++] = data[i];
      return;
    }
    for (std::uint32_t i = 0; i < needed; ++i) partial_[begun + i] = data[i];
    MpegAudioFrame frame;
    if (acceptable(partial_, frame)) {
      count(frame);
      at = frame.bytes - begun;
    } else {
      stepping = false;
    }
  }
  partialCount_ = 0;
  if (!stepping) at = resync(data, length, 0);

  while (at + kMpegAudioHeaderSize <= length) {
    MpegAudioFrame frame;
    if (acceptable(data + at, frame)) {
      count(frame);
      at += frame.bytes;
      stepping = true;
    } else {
      at = resync(data, length, static_cast<std::uint32_t>(at + 1));
      stepping = false;
    }
  }
  inStep_ = stepping;
  skip_ = 0;
  if (!stepping) return;
  if (at >= length) {
    skip_ = static_cast<std::uint32_t>(at - length);
  } else {
    // Fewer than kMpegAudioHeaderSize bytes are left, or the loop would go on.
    partialCount_ = static_cast<std::uint32_t>(length - at) % kMpegAudioHeaderSize;
    for (std::uint32_t i = 0; i < partialCount_; ++i) partial_[i] = data[at + i];
  }
}
