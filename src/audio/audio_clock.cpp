// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_clock.h"

#include "audio/wave_format.h"

// Turns chunks into playing time by one of two tallies: bytes over the stated rate, or samples
// over the rate of the first frame counted; a stream with neither stays at 0. Framed chunks must
// come in order, since the place of the next frame is carried between calls, as bytes to skip or
// as the start of a header. A frame counts once its header is read, even if its body ends in a
// later chunk.
AudioClock::AudioClock(const AudioFormat& format) {
  const AudioCodecInfo* codec = findAudioCodec(codecFormatTag(format));
  timing_ = codec != nullptr ? codec->timing : AudioTiming::Untold;
  if (timing_ == AudioTiming::Frames) {
    frameSyntax_ = codec->frames;
    headerSize_ = frameSyntax_->headerSize;
  }
  bytesPerSecond_ = format.bytesPerSecond;
}

double AudioClock::seconds() const {
  if (timing_ == AudioTiming::ByteRate) {
    return bytesPerSecond_ > 0 ? static_cast<double>(bytes_) / bytesPerSecond_ : 0.0;
  }
  return locked_ ? static_cast<double>(samples_) / stream_.sampleRate : 0.0;
}

void AudioClock::feed(const std::uint8_t* data, std::uint32_t length) {
  switch (timing_) {
    case AudioTiming::ByteRate: bytes_ += length; break;
    case AudioTiming::Frames: feedFrames(data, length); break;
    case AudioTiming::Untold: break;
  }
}

// Once locked, a header of another rate or layer is refused, so all of samples_ can be divided by
// one rate.
bool AudioClock::acceptable(const std::uint8_t* header, AudioFrame& frame) const {
  return frameSyntax_->read(header, headerSize_, false, frame) == FrameRead::Frame &&
         (!locked_ || frame.sameStreamAs(stream_));
}

void AudioClock::count(const AudioFrame& frame) {
  if (!locked_) {
    stream_ = frame;
    locked_ = true;
  }
  ++frames_;
  samples_ += frame.samples;
}

std::uint32_t AudioClock::resync(const std::uint8_t* data, std::uint32_t length, std::uint32_t from) const {
  for (std::uint32_t at = from; at + headerSize_ <= length; ++at) {
    AudioFrame frame;
    if (!acceptable(data + at, frame)) continue;
    // Frame data can hold a chance sync; a real frame is followed by another.
    const std::uint64_t next = std::uint64_t{at} + frame.bytes;
    AudioFrame following;
    if (next + headerSize_ > length) return at;
    // Before the lock acceptable() compares with no stream, so the two headers are held against
    // each other.
    if (acceptable(data + next, following) && following.sameStreamAs(frame)) return at;
  }
  return length;
}

// locked_ and the totals stay, so time goes on from where it stood and only the same stream is
// counted again.
void AudioClock::lose() {
  inStep_ = false;
  skip_ = 0;
  partialCount_ = 0;
}

void AudioClock::feedFrames(const std::uint8_t* data, std::uint32_t length) {
  // `stepping`: `at` is where the next frame begins, known from the frame
  // before it; otherwise a header is searched for.
  bool stepping = inStep_;
  std::uint64_t at = skip_;
  if (stepping && partialCount_ > 0) {
    // Complete the header that the previous chunk began.
    const std::uint32_t begun = partialCount_;
    const std::uint32_t needed = headerSize_ - begun;
    if (length < needed) {
      // Still not the whole header.
      for (std::uint32_t i = 0; i < length; ++i) partial_[partialCount_++] = data[i];
      return;
    }
    for (std::uint32_t i = 0; i < needed; ++i) partial_[begun + i] = data[i];
    AudioFrame frame;
    if (acceptable(partial_, frame)) {
      count(frame);
      // With 3 header bytes in the previous chunk and a frame of 417 bytes, the next frame begins
      // at 414 here.
      at = frame.bytes - begun;
    } else {
      stepping = false;
    }
  }
  partialCount_ = 0;
  if (!stepping) at = resync(data, length, 0);

  while (at + headerSize_ <= length) {
    AudioFrame frame;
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
    // With at 1000 and length 400, the next call starts at 600, which may again lie past its whole
    // chunk.
    skip_ = static_cast<std::uint32_t>(at - length);
  } else {
    // Fewer than headerSize_ bytes are left, or the loop would go on.
    partialCount_ = static_cast<std::uint32_t>(length - at) % headerSize_;
    for (std::uint32_t i = 0; i < partialCount_; ++i) partial_[i] = data[at + i];
  }
}
