// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_vote.h"

#include "audio/framed_audio_format.h"
#include "common/vote.h"

void AudioVote::examine(const std::uint8_t* data, std::uint32_t length) {
  ++examined_;
  if (data == nullptr) {
    mpeg_.lose();
    ac3_.lose();
    return;
  }
  const std::uint32_t chained = length < kMaxChainedChunkBytes ? length : kMaxChainedChunkBytes;
  mpeg_.feed(data, chained);
  ac3_.feed(data, chained);
  if (chained < length) {
    mpeg_.lose();
    ac3_.lose();
  }
  if (!agreed_ && probe_.probe(data, length)) {
    results_.emplace_back(probe_.bitrate(), probe_.sampleRate());
    if (const auto* agreed = findAgreement(results_)) {
      agreed_ = true;
      agreement_ = *agreed;
    }
  }
}

// The agreed headers and the chain must be of one stream.
bool AudioVote::mpegFound() const {
  return agreed_ && mpeg_.holds() && static_cast<std::int32_t>(mpeg_.stream().sampleRate) == agreement_.second;
}

// AC-3 is settled once it chains; MPEG audio reads on to the limit, since a
// change of bitrate anywhere makes it a variable-bitrate stream.
bool AudioVote::finished() const {
  return examined_ >= kMaxAudioChunks || (ac3_.holds() && !mpegFound()) || (mpegFound() && mpeg_.variableBitrate());
}

AudioFormat AudioVote::format() const {
  if (mpegFound()) {
    const AudioFrame& stream = mpeg_.stream();
    // The MP3 line prints the probe's agreed bitrate, as it always has;
    // MP2 prints bits per second like the other formats.
    const std::int32_t reported =
        stream.layer == kMpegLayer3 ? agreement_.first : static_cast<std::int32_t>(stream.bitsPerSecond);
    return mpegAudioFormat(stream, mpeg_.variableBitrate(), reported);
  }
  if (ac3_.holds()) return ac3AudioFormat(ac3_.stream());
  return AudioFormat();
}
