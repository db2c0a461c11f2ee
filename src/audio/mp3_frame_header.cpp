#include "audio/mp3_frame_header.h"

namespace {

// MPEG-1 Layer III bitrates in kbit/s times 1024, whatever the header's own
// version and layer fields say. Index 15 is invalid.
constexpr std::int32_t kBitrates[16] = {
    0,      32768,  40960,  49152,  57344,  65536,  81920,  98304,
    114688, 131072, 163840, 196608, 229376, 262144, 327680, kMp3InvalidValue,
};

constexpr std::int32_t kSampleRates[4] = {44100, 48000, 32000, kMp3InvalidValue};

// Header byte 2: bitrate index in its high four bits, sample-rate index in bits 3..2.
constexpr int kBitrateShift = 4;
constexpr int kSampleRateShift = 2;
constexpr std::uint8_t kSampleRateMask = 0x03;

}  // namespace

bool Mp3FrameHeader::probe(const std::uint8_t* data, std::uint32_t length) {
  if (length <= kMp3HeaderTail) return false;
  for (std::uint32_t i = 0; i < length - kMp3HeaderTail; ++i) {
    if (data[i] != kMp3SyncByte0 || data[i + 1] < kMp3SyncByte1Min) continue;
    const std::uint8_t third = data[i + 2];
    bitrate_ = kBitrates[third >> kBitrateShift];
    sampleRate_ = kSampleRates[(third >> kSampleRateShift) & kSampleRateMask];
    return bitrate_ >= 0 && sampleRate_ >= 0;
  }
  return false;
}
