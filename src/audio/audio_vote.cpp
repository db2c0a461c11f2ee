// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_vote.h"

#include <algorithm>

#include "audio/audio_codec_table.h"
#include "audio/framed_audio_format.h"
#include "common/vote.h"

AudioVote::AudioVote() {
  for (const AudioCodecInfo& row : kAudioCodecTable) {
    if (row.frames == nullptr || row.frames->describe == nullptr) continue;
    const bool chained = std::any_of(others_.begin(), others_.end(),
                                     [&row](const AudioFrameChain& chain) { return &chain.syntax() == row.frames; });
    if (!chained) {
      others_.emplace_back(*row.frames);
      otherFramings_.emplace_back(*row.frames);
    }
  }
}

void AudioVote::examine(const std::uint8_t* data, std::uint32_t length) {
  ++examined_;
  if (data == nullptr) {
    mpeg_.lose();
    for (AudioFrameChain& chain : others_) chain.lose();
    return;
  }
  mpegFraming_.examine(data, length);
  for (ChunkFraming& framing : otherFramings_) framing.examine(data, length);
  const std::uint32_t chained = length < kMaxChainedChunkBytes ? length : kMaxChainedChunkBytes;
  mpeg_.feed(data, chained);
  for (AudioFrameChain& chain : others_) chain.feed(data, chained);
  if (chained < length) {
    mpeg_.lose();
    for (AudioFrameChain& chain : others_) chain.lose();
  }
  if (!agreed_ && probe_.probe(data, length)) {
    results_.emplace_back(probe_.bitrate(), probe_.sampleRate());
    if (const auto* agreed = findAgreement(results_)) {
      agreed_ = true;
      agreement_ = *agreed;
      agreedFrameRead_ = firstMpegFrame(data, length, agreedFrame_);
    }
  }
}

// The frame the probe read: the first sync of the chunk that starts a
// frame of the stream (the probe looks no further than its tail allows).
bool AudioVote::firstMpegFrame(const std::uint8_t* data, std::uint32_t length, AudioFrame& frame) const {
  for (std::uint32_t i = 0; i + kMp3HeaderTail < length; ++i) {
    if (kMpegAudioFrames.read(data + i, length - i, false, frame) == FrameRead::Frame) {
      return static_cast<std::int32_t>(frame.sampleRate) == agreement_.second;
    }
  }
  return false;
}

// The agreed headers and the chain must be of one stream.
bool AudioVote::mpegFound() const {
  return agreed_ && mpeg_.holds() && static_cast<std::int32_t>(mpeg_.stream().sampleRate) == agreement_.second;
}

const AudioFrameChain* AudioVote::otherFound() const {
  for (const AudioFrameChain& chain : others_) {
    if (chain.holds()) return &chain;
  }
  return nullptr;
}

// Players count a chunk of whole frames as its frames when they are of one
// length, and as one frame otherwise; any other stream is told by its bytes.
AudioFormat AudioVote::laidIntoChunks(AudioFormat format, const AudioFrameChain& chain, const ChunkFraming& framing) {
  const bool counted = framing.wholeFrames() && (!chain.variableBitrate() || framing.mostFrames() <= 1);
  if (!counted) {
    describeByBytes(format, chain.variableBitrate() ? chain.averageBytesPerSecond() : format.bytesPerSecond);
  }
  return format;
}

// Three agreeing probes name MPEG audio by themselves only where no format
// chains at all: chunks too short for frames to follow one another.
bool AudioVote::agreedUnchained() const {
  return agreed_ && agreedFrameRead_ && !mpeg_.holds() && otherFound() == nullptr;
}

// Another format is settled once it chains; MPEG audio reads on to the
// limit, since a change of bitrate anywhere makes it a variable-bitrate
// stream.
bool AudioVote::finished() const {
  return examined_ >= kMaxAudioChunks || (otherFound() != nullptr && !mpegFound()) ||
         (mpegFound() && mpeg_.variableBitrate());
}

AudioFormat AudioVote::format() const {
  if (mpegFound()) {
    const AudioFrame& stream = mpeg_.stream();
    // The MP3 line prints the probe's agreed bitrate, as it always has;
    // MP2 prints bits per second like the other formats.
    const std::int32_t reported =
        stream.layer == kMpegLayer3 ? agreement_.first : static_cast<std::int32_t>(stream.bitsPerSecond);
    return laidIntoChunks(mpegAudioFormat(stream, mpeg_.variableBitrate(), reported), mpeg_, mpegFraming_);
  }
  if (const AudioFrameChain* other = otherFound()) {
    const ChunkFraming& framing = otherFramings_[static_cast<std::size_t>(other - others_.data())];
    return laidIntoChunks(other->syntax().describe(other->stream()), *other, framing);
  }
  if (agreedUnchained()) {
    const std::int32_t reported =
        agreedFrame_.layer == kMpegLayer3 ? agreement_.first : static_cast<std::int32_t>(agreedFrame_.bitsPerSecond);
    return mpegAudioFormat(agreedFrame_, false, reported);
  }
  return AudioFormat();
}
