// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mp3_wave_format.h"

namespace {

constexpr std::uint32_t kBitrateUnit = 1024;  // the probe's bitrates are kbit/s times 1024
constexpr std::uint32_t kBytesPerSecondPerKbit = 125;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBlockAlign = 1;

// The 12-byte MPEGLAYER3WAVEFORMAT extension: wID, fdwFlags, nBlockSize,
// nFramesPerBlock, nCodecDelay. Only nBlockSize is set, to 1: the MP3
// frames carry their own sizes.
constexpr std::uint8_t kExtension[12] = {
    0, 0,        // wID
    0, 0, 0, 0,  // fdwFlags
    1, 0,        // nBlockSize
    0, 0,        // nFramesPerBlock
    0, 0,        // nCodecDelay
};

}  // namespace

AudioFormat mp3WaveFormat(std::uint32_t bitrate, std::uint32_t sampleRate) {
  AudioFormat format;
  format.formatTag = kWaveFormatMpegLayer3;
  format.channels = kChannels;
  format.sampleRate = sampleRate;
  format.bytesPerSecond = bitrate / kBitrateUnit * kBytesPerSecondPerKbit;
  format.blockAlign = kBlockAlign;
  format.bitsPerSample = 0;
  format.extra.assign(kExtension, kExtension + sizeof kExtension);
  // A byte clock: the stream header counts bytes.
  format.scale = 1;
  format.rate = format.bytesPerSecond;
  format.sampleSize = 0;
  format.name = "mp3";
  format.reportedBitrate = static_cast<std::int32_t>(bitrate);
  return format;
}
