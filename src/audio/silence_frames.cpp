// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/silence_frames.h"

#include <cmath>

#include "audio/ac3_frame.h"
#include "audio/ac3_silence.h"
#include "audio/audio_codec_table.h"
#include "audio/mpeg_audio_frame.h"

namespace {

// Header byte 1, bit 0: protection_bit, 1 when no CRC follows the header.
constexpr std::uint8_t kMpegNoCrcBit = 0x01;
// Header byte 2, bit 1: padding_bit, one slot more in this frame.
constexpr std::uint8_t kMpegPaddingBit = 0x02;
// Unsigned 8-bit PCM is silent at its midpoint, wider PCM at zero.
constexpr std::uint8_t kPcm8Silence = 0x80;
constexpr std::uint16_t kPcm8Bits = 8;

// How a format's silence is made here: MPEG audio or AC-3 frames modelled
// on a frame of the stream, blocks of zero samples for a stream of constant
// byte rate, or none.
enum class Fill { MpegFrames, Ac3Frames, RowFrames, ZeroBlocks, None };

Fill fillOf(const AudioFormat& format) {
  const AudioCodecInfo* row = findAudioCodec(format.formatTag);
  if (row == nullptr) return Fill::None;
  if (row->timing == AudioTiming::ByteRate) return Fill::ZeroBlocks;
  if (row->silentFrame != nullptr) return Fill::RowFrames;
  if (row->frames == &kMpegAudioFrames) return Fill::MpegFrames;
  return row->frames == &kAc3Frames ? Fill::Ac3Frames : Fill::None;
}

}  // namespace

void SilenceFrames::learn(const std::uint8_t* data, std::uint32_t length) {
  if (haveHeader_ || data == nullptr) return;
  if (fillOf(format_) == Fill::RowFrames) {
    haveHeader_ = findAudioCodec(format_.formatTag)->silentFrame(format_, data, length, modelFrame_);
    return;
  }
  if (fillOf(format_) == Fill::Ac3Frames) {
    // The first frame of the stream's rate and channels is the model.
    for (std::uint32_t at = 0; at + kAc3HeaderSize <= length; ++at) {
      Ac3Frame frame;
      if (!decodeAc3FrameHeader(data + at, frame) || frame.sampleRate != format_.sampleRate ||
          (format_.channels != 0 && frame.channels != format_.channels)) {
        continue;
      }
      haveHeader_ = makeAc3SilentFrame(data + at, modelFrame_);
      return;
    }
    return;
  }
  if (fillOf(format_) != Fill::MpegFrames) return;
  for (std::uint32_t at = 0; at + kMpegAudioHeaderSize <= length; ++at) {
    MpegAudioFrame frame;
    if (!decodeMpegAudioFrame(data + at, frame)) continue;
    if (frame.sampleRate != format_.sampleRate || (format_.channels != 0 && frame.channels != format_.channels)) {
      continue;
    }
    for (std::uint32_t i = 0; i < kMpegAudioHeaderSize; ++i) header_[i] = data[at + i];
    header_[1] |= kMpegNoCrcBit;
    header_[2] &= static_cast<std::uint8_t>(~kMpegPaddingBit);
    MpegAudioFrame plain, padded;
    std::uint8_t withPadding[kMpegAudioHeaderSize] = {header_[0], header_[1],
                                                      static_cast<std::uint8_t>(header_[2] | kMpegPaddingBit),
                                                      header_[3]};
    if (!decodeMpegAudioFrame(header_, plain) || !decodeMpegAudioFrame(withPadding, padded)) return;
    plainBytes_ = plain.bytes;
    paddedBytes_ = padded.bytes;
    exactBytes_ = static_cast<double>(plain.samples) * plain.bitsPerSecond / 8.0 / plain.sampleRate;
    haveHeader_ = true;
    return;
  }
}

bool SilenceFrames::ready() const {
  switch (fillOf(format_)) {
    case Fill::MpegFrames:
    case Fill::Ac3Frames:
    case Fill::RowFrames: return haveHeader_;
    case Fill::ZeroBlocks: return format_.bytesPerSecond > 0 && format_.blockAlign > 0;
    case Fill::None: break;
  }
  return false;
}

void SilenceFrames::next(std::vector<std::uint8_t>& frame) {
  if (fillOf(format_) == Fill::ZeroBlocks) {
    const std::uint32_t blocks = format_.sampleRate * kPcmSilenceMilliseconds / 1000u;
    const std::uint8_t value = format_.bitsPerSample == kPcm8Bits ? kPcm8Silence : 0;
    frame.assign(std::size_t{blocks > 0 ? blocks : 1u} * format_.blockAlign, value);
    return;
  }
  if (fillOf(format_) == Fill::Ac3Frames || fillOf(format_) == Fill::RowFrames) {
    frame = modelFrame_;
    return;
  }
  // Padding where a constant bitrate's frames would have it, so that a
  // stream clocked by its bytes keeps time.
  made_ += exactBytes_;
  const bool pad = paddedBytes_ > plainBytes_ && static_cast<double>(madeBytes_ + plainBytes_) + 0.5 < made_;
  frame.assign(pad ? paddedBytes_ : plainBytes_, 0);
  for (std::uint32_t i = 0; i < kMpegAudioHeaderSize; ++i) frame[i] = header_[i];
  if (pad) frame[2] |= kMpegPaddingBit;
  madeBytes_ += frame.size();
}

double previewChunkSeconds(const AudioFormat& format, std::uint32_t length) {
  if (format.rate == 0) return 0.0;
  const double unit = static_cast<double>(format.scale) / format.rate;
  if (format.sampleSize != 0) return unit * (static_cast<double>(length) / format.sampleSize);
  // Without a sample size a chunk counts its blocks (nBlockAlign), begun
  // ones included.
  if (format.blockAlign != 0) return unit * ((length + format.blockAlign - 1u) / format.blockAlign);
  return unit;
}
