#include "audio/mp3_frame_header.h"

#include "audio/mpeg_audio_frame.h"

namespace {

// The probe reads every header as MPEG-1 Layer III, whatever its own version
// and layer fields say, and reports bitrates in kbit/s times 1024.
constexpr std::int32_t kProbeBitsPerKbit = 1024;

std::int32_t probeBitrate(std::uint32_t index) {
  if (index >= kBitrateIndexCount) return kMp3InvalidValue;
  return static_cast<std::int32_t>(kMpeg1Layer3Kbps[index]) * kProbeBitsPerKbit;
}

std::int32_t probeSampleRate(std::uint32_t index) {
  if (index >= kSampleRateIndexCount) return kMp3InvalidValue;
  return static_cast<std::int32_t>(kMpeg1SampleRates[index]);
}

}  // namespace

bool Mp3FrameHeader::probe(const std::uint8_t* data, std::uint32_t length) {
  if (length <= kMp3HeaderTail) return false;
  for (std::uint32_t i = 0; i < length - kMp3HeaderTail; ++i) {
    if (data[i] != kMp3SyncByte0 || data[i + 1] < kMp3SyncByte1Min) continue;
    const std::uint8_t third = data[i + 2];
    bitrate_ = probeBitrate(third >> kBitrateIndexShift);
    sampleRate_ = probeSampleRate((third >> kSampleRateIndexShift) & kSampleRateIndexMask);
    return bitrate_ >= 0 && sampleRate_ >= 0;
  }
  return false;
}
