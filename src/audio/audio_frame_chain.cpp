// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_frame_chain.h"

void AudioFrameChain::feed(const std::uint8_t* data, std::uint32_t length) {
  buffer_.insert(buffer_.end(), data, data + length);
  walk();
}

void AudioFrameChain::lose() {
  buffer_.clear();
  at_ = 0;
  run_ = 0;
  runStart_ = 0;
}

void AudioFrameChain::frameFound(const AudioFrame& frame) {
  if (run_ == 0) {
    runFirst_ = frame;
    runStart_ = at_;
    runVariable_ = false;
    runBytes_ = 0;
    runSamples_ = 0;
  } else if (frame.bitsPerSecond != runFirst_.bitsPerSecond) {
    runVariable_ = true;
  }
  ++run_;
  at_ += frame.bytes;
  runBytes_ += frame.bytes;
  runSamples_ += frame.samples;
  if (run_ >= kChainFrames && (!held_ || runFirst_.sameStreamAs(stream_))) {
    if (!held_) stream_ = runFirst_;
    held_ = true;
    variable_ = variable_ || runVariable_;
    // A run counts toward the stream's totals once it is long enough to.
    if (run_ == kChainFrames) {
      streamBytes_ += runBytes_;
      streamSamples_ += runSamples_;
    } else {
      streamBytes_ += frame.bytes;
      streamSamples_ += frame.samples;
    }
  }
}

std::uint32_t AudioFrameChain::averageBytesPerSecond() const {
  if (streamSamples_ == 0) return 0;
  return static_cast<std::uint32_t>((streamBytes_ * stream_.sampleRate + streamSamples_ / 2) / streamSamples_);
}

// Steps from frame to frame while they follow one another; where one does
// not, searches again from the byte after the first frame of the broken
// run, so that a chance sync can hide no real frame behind it.
void AudioFrameChain::walk() {
  for (;;) {
    const auto size = static_cast<std::uint32_t>(buffer_.size());
    if (at_ >= size) break;
    AudioFrame frame;
    const FrameRead read = syntax_->read(buffer_.data() + at_, size - at_, true, frame);
    if (read == FrameRead::Short) break;
    if (read == FrameRead::Frame && (run_ == 0 || frame.sameStreamAs(runFirst_))) {
      frameFound(frame);
      continue;
    }
    if (run_ == 0) {
      ++at_;
    } else if (run_ >= kChainFrames) {
      // A held chain that breaks: the search starts where it broke.
      run_ = 0;
    } else {
      at_ = runStart_ + 1;
      run_ = 0;
    }
  }
  // Bytes before the current run (or the search position) are done with.
  const std::uint32_t keep = run_ > 0 && run_ < kChainFrames ? runStart_ : at_;
  const std::uint32_t drop = keep < buffer_.size() ? keep : static_cast<std::uint32_t>(buffer_.size());
  buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
  at_ -= drop;
  runStart_ = runStart_ >= drop ? runStart_ - drop : 0;
}
