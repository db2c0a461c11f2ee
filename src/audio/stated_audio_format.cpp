// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/stated_audio_format.h"

#include <algorithm>
#include <climits>

#include "audio/audio_codec_table.h"
#include "audio/framed_audio_format.h"

namespace {

// Builds an AudioFormat from what is stated about a track, without a stream format block to copy.
// Each builder works alone and returns a default AudioFormat as soon as an input rules the format
// out, so the result itself carries the failure. Two compute the clock from plain numbers; the
// third lets the codec table's row read a frame header.
constexpr std::uint32_t kAacFrameSamples = 1024;
constexpr std::uint16_t kAacBlockPerChannel = 768;
constexpr std::uint16_t kAacBitsPerSample = 16;
constexpr std::uint32_t kBitsPerByte = 8;

}  // namespace

AudioFormat aacStatedFormat(const std::vector<std::uint8_t>& config, std::uint32_t sampleRate,
                            std::uint16_t channels, std::uint32_t bytesPerSecond) {
  AudioFormat format;
  if (sampleRate == 0 || channels == 0) return format;
  format.formatTag = kWaveFormatAac;
  format.channels = channels;
  format.sampleRate = sampleRate;
  format.bytesPerSecond = bytesPerSecond;
  format.blockAlign = static_cast<std::uint16_t>(kAacBlockPerChannel * channels);
  format.bitsPerSample = kAacBitsPerSample;
  format.extra = config;
  // A unit lasts scale / rate seconds: 1024 / 48000 is about 21.3 ms.
  format.scale = kAacFrameSamples;
  format.rate = sampleRate;
  format.sampleSize = 0;
  // Multiplied in 64 bits, since the product passes 32 bits from 536870912 bytes per second on,
  // then capped to fit the signed field.
  format.reportedBitrate =
      static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{bytesPerSecond} * kBitsPerByte, INT32_MAX));
  format.name = findAudioCodec(kWaveFormatAac)->name;
  return format;
}

AudioFormat pcmStatedFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits) {
  AudioFormat format;
  if (channels == 0 || sampleRate == 0 || (bits != 8 && bits != 16)) return format;
  format.formatTag = kWaveFormatPcm;
  format.channels = channels;
  format.sampleRate = sampleRate;
  format.bitsPerSample = bits;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. At 44100 Hz the rate is then 176400 and the scale 4,
  // which divide back to 44100 units a second.
  format.blockAlign = static_cast<std::uint16_t>(channels * bits / kBitsPerByte);
  format.bytesPerSecond = sampleRate * format.blockAlign;
  format.scale = format.blockAlign;
  format.rate = format.bytesPerSecond;
  format.sampleSize = format.blockAlign;
  format.reportedBitrate = static_cast<std::int32_t>(format.bytesPerSecond * kBitsPerByte);
  format.name = findAudioCodec(kWaveFormatPcm)->name;
  return format;
}

AudioFormat firstFrameFormat(std::uint16_t formatTag, const std::uint8_t* bytes, std::uint32_t count) {
  const AudioCodecInfo* row = findAudioCodec(formatTag);
  if (row == nullptr || row->frames == nullptr) return {};
  AudioFrame frame;
  if (row->frames->read(bytes, count, false, frame) != FrameRead::Frame) return {};
  AudioFormat format;
  if (row->frames->describe != nullptr) {
    format = row->frames->describe(frame);
  } else {
    // Dividing first drops any part of a kilobit: 128000 becomes 128, then 131072.
    const std::uint32_t reported = row->reportsProbeUnits ? frame.bitsPerSecond / 1000 * 1024 : frame.bitsPerSecond;
    format = mpegAudioFormat(frame, true, static_cast<std::int32_t>(reported));
  }
  // The tag in the description may differ from the one asked for, so its own row names it first.
  if (format.name.empty()) {
    const AudioCodecInfo* named = findAudioCodec(format.formatTag);
    format.name = named != nullptr ? named->name : row->name;
  }
  return format;
}
