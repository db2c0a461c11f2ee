#include "audio/mpeg_audio_frame.h"

namespace {

constexpr std::uint8_t kSyncByte0 = 0xFF;
constexpr std::uint8_t kSyncByte1Mask = 0xE0;

// Header byte 1: version in bits 4..3, layer in bits 2..1.
constexpr int kVersionShift = 3;
constexpr int kLayerShift = 1;
constexpr std::uint8_t kTwoBits = 0x03;
constexpr std::uint8_t kPaddingBit = 0x02;

constexpr std::uint8_t kVersion1 = 3;
constexpr std::uint8_t kVersion2 = 2;
constexpr std::uint8_t kVersion25 = 0;
constexpr std::uint8_t kLayer1 = 3;
constexpr std::uint8_t kLayer2 = 2;
constexpr std::uint8_t kLayer3 = 1;

constexpr std::uint32_t kMpeg1Layer1Kbps[kBitrateIndexCount] = {0,   32,  64,  96,  128, 160, 192, 224,
                                                                256, 288, 320, 352, 384, 416, 448};
constexpr std::uint32_t kMpeg1Layer2Kbps[kBitrateIndexCount] = {0,   32,  48,  56,  64,  80,  96, 112,
                                                                128, 160, 192, 224, 256, 320, 384};
constexpr std::uint32_t kMpeg2Layer1Kbps[kBitrateIndexCount] = {0,   32,  48,  56,  64,  80,  96, 112,
                                                                128, 144, 160, 176, 192, 224, 256};
constexpr std::uint32_t kMpeg2Layer23Kbps[kBitrateIndexCount] = {0,  8,  16, 24,  32,  40,  48, 56,
                                                                 64, 80, 96, 112, 128, 144, 160};

// MPEG-2 halves the MPEG-1 sample rates, MPEG-2.5 quarters them.
constexpr std::uint32_t kMpeg2RateDivisor = 2;
constexpr std::uint32_t kMpeg25RateDivisor = 4;

constexpr std::uint32_t kLayer1Samples = 384;
constexpr std::uint32_t kLayer2Samples = 1152;
constexpr std::uint32_t kMpeg2Layer3Samples = 576;
// Layer I frames are counted in 4-byte slots, the others in bytes.
constexpr std::uint32_t kLayer1SlotBytes = 4;
constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kBitsPerKbit = 1000;

const std::uint32_t* bitrateTable(std::uint8_t version, std::uint8_t layer) {
  if (version == kVersion1) {
    if (layer == kLayer1) return kMpeg1Layer1Kbps;
    return layer == kLayer2 ? kMpeg1Layer2Kbps : kMpeg1Layer3Kbps;
  }
  return layer == kLayer1 ? kMpeg2Layer1Kbps : kMpeg2Layer23Kbps;
}

}  // namespace

bool decodeMpegAudioFrame(const std::uint8_t* header, MpegAudioFrame& frame) {
  if (header[0] != kSyncByte0 || (header[1] & kSyncByte1Mask) != kSyncByte1Mask) return false;
  const std::uint8_t version = (header[1] >> kVersionShift) & kTwoBits;
  const std::uint8_t layer = (header[1] >> kLayerShift) & kTwoBits;
  if ((version != kVersion1 && version != kVersion2 && version != kVersion25) ||
      (layer != kLayer1 && layer != kLayer2 && layer != kLayer3)) {
    return false;
  }
  const std::uint32_t bitrateIndex = header[2] >> kBitrateIndexShift;
  const std::uint32_t rateIndex = (header[2] >> kSampleRateIndexShift) & kSampleRateIndexMask;
  if (bitrateIndex == 0 || bitrateIndex >= kBitrateIndexCount || rateIndex >= kSampleRateIndexCount) return false;

  std::uint32_t sampleRate = kMpeg1SampleRates[rateIndex];
  if (version == kVersion2) sampleRate /= kMpeg2RateDivisor;
  if (version == kVersion25) sampleRate /= kMpeg25RateDivisor;
  std::uint32_t samples = kLayer2Samples;
  if (layer == kLayer1) samples = kLayer1Samples;
  if (layer == kLayer3 && version != kVersion1) samples = kMpeg2Layer3Samples;

  const std::uint32_t bitsPerSecond = bitrateTable(version, layer)[bitrateIndex] * kBitsPerKbit;
  const std::uint32_t padding = (header[2] & kPaddingBit) != 0 ? 1 : 0;
  // A frame holds samples / sampleRate seconds at the bitrate.
  if (layer == kLayer1) {
    frame.bytes = (samples / kBitsPerByte / kLayer1SlotBytes * bitsPerSecond / sampleRate + padding) * kLayer1SlotBytes;
  } else {
    frame.bytes = samples / kBitsPerByte * bitsPerSecond / sampleRate + padding;
  }
  frame.version = version;
  frame.layer = layer;
  frame.samples = samples;
  frame.sampleRate = sampleRate;
  return true;
}
