// One MPEG audio frame header decoded in full (version, layer, bitrate,
// sample rate, padding): what a walk over the frames of an audio stream needs
// to step from one header to the next and to tell how long a frame plays.
#pragma once

#include <cstdint>

constexpr std::uint32_t kMpegAudioHeaderSize = 4;

// Bitrates in kbit/s of MPEG-1 Layer III by header index; index 0 is the
// free format and index 15 is invalid, neither is in the table.
constexpr std::uint32_t kBitrateIndexCount = 15;
constexpr std::uint32_t kMpeg1Layer3Kbps[kBitrateIndexCount] = {0,   32,  40,  48,  56,  64,  80, 96,
                                                                 112, 128, 160, 192, 224, 256, 320};
// Sample rates of MPEG-1 by header index; index 3 is reserved.
constexpr std::uint32_t kSampleRateIndexCount = 3;
constexpr std::uint32_t kMpeg1SampleRates[kSampleRateIndexCount] = {44100, 48000, 32000};

// Header byte 2: bitrate index in its high four bits, sample-rate index in
// bits 3..2, the padding flag in bit 1.
constexpr int kBitrateIndexShift = 4;
constexpr int kSampleRateIndexShift = 2;
constexpr std::uint8_t kSampleRateIndexMask = 0x03;

struct MpegAudioFrame {
  std::uint8_t version = 0;        // header bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  std::uint8_t layer = 0;          // header bits: 3 Layer I, 2 Layer II, 1 Layer III
  std::uint32_t bytes = 0;         // the whole frame, header included
  std::uint32_t samples = 0;       // per channel
  std::uint32_t sampleRate = 0;    // Hz

  // Frames of one stream share version, layer and sample rate.
  bool sameStreamAs(const MpegAudioFrame& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
  }
};

// Decodes the four header bytes at `header`. False for anything that is not a
// usable header: no frame sync, a reserved version, layer or sample rate, the
// free format (its frame length is not in the header) or an invalid bitrate.
bool decodeMpegAudioFrame(const std::uint8_t* header, MpegAudioFrame& frame);
