// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mp3_wave_format.h"

#include "audio/framed_audio_format.h"
#include "audio/mpeg_audio_frame.h"

namespace {

constexpr std::uint32_t kBitrateUnit = 1024;  // the probe's bitrates are kbit/s times 1024
constexpr std::uint32_t kBitsPerKbit = 1000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kMpeg1Layer3Samples = 1152;

}  // namespace

// The constant-bitrate MP3 of an MPEG-1 Layer III stereo stream at that
// bitrate and rate, as the frame-found format describes it.
AudioFormat mp3WaveFormat(std::uint32_t bitrate, std::uint32_t sampleRate) {
  AudioFrame stream;
  stream.syntax = &kMpegAudioFrames;
  stream.version = kMpegVersion1;
  stream.layer = kMpegLayer3;
  stream.samples = kMpeg1Layer3Samples;
  stream.sampleRate = sampleRate;
  stream.bitsPerSecond = bitrate / kBitrateUnit * kBitsPerKbit;
  stream.channels = kChannels;
  return mpegAudioFormat(stream, false, static_cast<std::int32_t>(bitrate));
}
