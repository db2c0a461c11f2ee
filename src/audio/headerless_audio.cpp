// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/headerless_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_codec_table.h"

namespace {

struct PcmLayout {
  std::uint32_t sampleRate;
  std::uint16_t channels;
};
constexpr PcmLayout kPcmLayouts[] = {{44100, 2}, {48000, 2}, {44100, 1}, {48000, 1}};
constexpr std::uint16_t kPcmBits = 16;
constexpr std::uint32_t kPcmSampleBytes = 2;

// Sound moves little from one sample of a channel to the next, its power
// lying mostly in the low frequencies; bytes without such order (compressed
// data read as samples) step about 1.4 times as far as they lie from their
// mean. The mean step must stay below the mean distance from the mean.
constexpr double kSmoothness = 1.0;

std::int32_t sampleAt(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

bool runsSmoothly(const std::vector<std::vector<std::uint8_t>>& chunks, std::uint16_t channels) {
  const std::uint32_t frameBytes = kPcmSampleBytes * channels;
  double steps = 0.0;
  double spread = 0.0;
  for (const std::vector<std::uint8_t>& chunk : chunks) {
    const std::size_t frames = chunk.size() / frameBytes;
    if (frames < 2) continue;
    for (std::uint16_t channel = 0; channel < channels; ++channel) {
      double mean = 0.0;
      for (std::size_t i = 0; i < frames; ++i) mean += sampleAt(chunk.data() + i * frameBytes + channel * kPcmSampleBytes);
      mean /= static_cast<double>(frames);
      std::int32_t previous = sampleAt(chunk.data() + channel * kPcmSampleBytes);
      for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t sample = sampleAt(chunk.data() + i * frameBytes + channel * kPcmSampleBytes);
        steps += std::abs(sample - previous);
        spread += std::fabs(sample - mean);
        previous = sample;
      }
    }
  }
  // Silence is smooth too.
  return steps <= kSmoothness * spread;
}

}  // namespace

double offStandardFrameRate(double rate, double givenRate) {
  const auto off = [rate](double standard) { return std::fabs(rate - standard) / standard; };
  if (givenRate > 0.0) return off(givenRate) < kFrameRateTolerance ? off(givenRate) : kFitsNoRate;
  double best = HUGE_VAL;
  for (const double standard : kFilmFrameRates) best = std::min(best, off(standard));
  if (best < kFrameRateTolerance) return best;
  // Past every rate that fits a film rate, by the tolerance.
  for (const double standard : kDoubledFrameRates) best = std::min(best, kFrameRateTolerance + off(standard));
  return best;
}

std::optional<AudioFormat> inferPcm(const AudioSpan& span, double givenRate) {
  if (span.videoFrames == 0 || span.audioBytes == 0) return std::nullopt;
  const double bytesPerFrame = static_cast<double>(span.audioBytes) / span.videoFrames;
  const PcmLayout* found = nullptr;
  double foundOff = kFitsNoRate;
  for (const PcmLayout& layout : kPcmLayouts) {
    const double byteRate = static_cast<double>(layout.sampleRate) * layout.channels * kPcmSampleBytes;
    const double off = offStandardFrameRate(byteRate / bytesPerFrame, givenRate);
    if (off < foundOff) {
      foundOff = off;
      found = &layout;
    }
  }
  if (found == nullptr || !runsSmoothly(span.chunks, found->channels)) return std::nullopt;
  AudioFormat format;
  format.formatTag = kWaveFormatPcm;
  format.name = findAudioCodec(kWaveFormatPcm)->name;
  format.channels = found->channels;
  format.sampleRate = found->sampleRate;
  format.bitsPerSample = kPcmBits;
  format.blockAlign = static_cast<std::uint16_t>(kPcmSampleBytes * found->channels);
  format.bytesPerSecond = found->sampleRate * format.blockAlign;
  // Timed by its byte rate: one block a sample.
  format.scale = 1;
  format.rate = found->sampleRate;
  format.sampleSize = format.blockAlign;
  format.reportedBitrate = static_cast<std::int32_t>(format.bytesPerSecond * 8);
  return format;
}

AudioFormat rawAacFormat(const std::vector<std::uint8_t>& audioSpecificConfig, std::uint32_t sampleRate,
                         std::uint16_t channels, std::uint32_t bytesPerSecond) {
  constexpr std::uint32_t kAacFrameSamples = 1024;
  constexpr std::uint16_t kAacBitsPerSample = 16;
  AudioFormat format;
  format.formatTag = kWaveFormatAac;
  format.name = findAudioCodec(kWaveFormatAac)->name;
  format.channels = channels;
  format.sampleRate = sampleRate;
  format.bytesPerSecond = bytesPerSecond;
  format.blockAlign = kAacFrameSamples;
  format.bitsPerSample = kAacBitsPerSample;
  format.extra = audioSpecificConfig;
  // One frame a chunk: dwScale samples a frame at dwRate samples a second.
  format.scale = kAacFrameSamples;
  format.rate = sampleRate;
  format.sampleSize = 0;
  format.reportedBitrate = static_cast<std::int32_t>(bytesPerSecond * 8);
  return format;
}
