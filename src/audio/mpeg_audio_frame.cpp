// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mpeg_audio_frame.h"

#include "audio/audio_frame.h"

namespace {

// Each field is shifted down to the low bits and then masked with kTwoBits. A header byte 1 of
// 0xFB gives (0xFB >> 3) & 3 = 3, MPEG-1, and (0xFB >> 1) & 3 = 1, Layer III.
constexpr int kVersionShift = 3;
constexpr int kLayerShift = 1;
constexpr int kModeShift = 6;
constexpr std::uint8_t kTwoBits = 0x03;
// A header byte 2 of 0x90 holds bitrate index 9 and sample-rate index 0: in MPEG-1 Layer III that
// is 128 kbit/s at 44100 Hz.
constexpr int kBitrateIndexShift = 4;
constexpr int kSampleRateIndexShift = 2;
constexpr std::uint8_t kPaddingBit = 0x02;

// kbit/s by bitrate index, index 0 (free format) included.
constexpr std::int32_t kMpeg1Layer1Kbps[kBitrateIndexCount] = {0,   32,  64,  96,  128, 160, 192, 224,
                                                               256, 288, 320, 352, 384, 416, 448};
constexpr std::int32_t kMpeg1Layer2Kbps[kBitrateIndexCount] = {0,   32,  48,  56,  64,  80,  96, 112,
                                                               128, 160, 192, 224, 256, 320, 384};
constexpr std::int32_t kMpeg1Layer3Kbps[kBitrateIndexCount] = {0,   32,  40,  48,  56,  64,  80, 96,
                                                               112, 128, 160, 192, 224, 256, 320};
constexpr std::int32_t kMpeg2Layer1Kbps[kBitrateIndexCount] = {0,   32,  48,  56,  64,  80,  96, 112,
                                                               128, 144, 160, 176, 192, 224, 256};
// Layers II and III share this table, for MPEG-2 and MPEG-2.5 alike.
constexpr std::int32_t kMpeg2Layer23Kbps[kBitrateIndexCount] = {0,  8,  16, 24,  32,  40,  48, 56,
                                                                64, 80, 96, 112, 128, 144, 160};
// Sample rates of MPEG-1; MPEG-2 halves them, MPEG-2.5 quarters them.
constexpr std::int32_t kMpeg1SampleRates[kSampleRateIndexCount] = {44100, 48000, 32000};
// Both divisors go into all three MPEG-1 rates without remainder (44100 gives 22050 and 11025), so
// integer division loses nothing.
constexpr std::int32_t kMpeg2RateDivisor = 2;
constexpr std::int32_t kMpeg25RateDivisor = 4;

constexpr std::uint32_t kLayer1Samples = 384;
constexpr std::uint32_t kLayer2Samples = 1152;
constexpr std::uint32_t kMpeg2Layer3Samples = 576;
// Layer I frames are counted in 4-byte slots, the others in bytes.
constexpr std::uint32_t kLayer1SlotBytes = 4;
constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kBitsPerKbit = 1000;

// Call it only once known() holds: a reserved version or layer would not be refused here but fall
// through to another layer's table. The caller also keeps the index below kBitrateIndexCount.
const std::int32_t* bitrateTable(std::uint8_t version, std::uint8_t layer) {
  if (version == kMpegVersion1) {
    if (layer == kMpegLayer1) return kMpeg1Layer1Kbps;
    return layer == kMpegLayer2 ? kMpeg1Layer2Kbps : kMpeg1Layer3Kbps;
  }
  return layer == kMpegLayer1 ? kMpeg2Layer1Kbps : kMpeg2Layer23Kbps;
}

}  // namespace

bool MpegAudioHeader::known() const {
  return (version == kMpegVersion1 || version == kMpegVersion2 || version == kMpegVersion25) &&
         (layer == kMpegLayer1 || layer == kMpegLayer2 || layer == kMpegLayer3);
}

// True means no more than that the sync matched. Reserved or invalid values still return true,
// with kMpegAudioInvalid stored, so callers must test the fields they use.
bool readMpegAudioHeader(const std::uint8_t* header, MpegAudioHeader& fields) {
  if (header[0] != kMpegAudioSyncByte0 || (header[1] & kMpegAudioSyncByte1Mask) != kMpegAudioSyncByte1Mask) {
    return false;
  }
  fields.version = (header[1] >> kVersionShift) & kTwoBits;
  fields.layer = (header[1] >> kLayerShift) & kTwoBits;
  const std::uint32_t bitrateIndex = header[2] >> kBitrateIndexShift;
  const std::uint32_t rateIndex = (header[2] >> kSampleRateIndexShift) & kTwoBits;
  const bool known = fields.known();
  // The four-bit index reaches 15, one past the table's end, so the bound is tested before the
  // lookup.
  fields.kbps = known && bitrateIndex < kBitrateIndexCount ? bitrateTable(fields.version, fields.layer)[bitrateIndex]
                                                           : kMpegAudioInvalid;
  fields.sampleRate = kMpegAudioInvalid;
  if (known && rateIndex < kSampleRateIndexCount) {
    fields.sampleRate = kMpeg1SampleRates[rateIndex];
    if (fields.version == kMpegVersion2) fields.sampleRate /= kMpeg2RateDivisor;
    if (fields.version == kMpegVersion25) fields.sampleRate /= kMpeg25RateDivisor;
  }
  // Modes 0 to 2 all carry two channels.
  fields.channels = ((header[3] >> kModeShift) & kTwoBits) == kMpegModeMono ? 1 : 2;
  fields.padded = (header[2] & kPaddingBit) != 0;
  return true;
}

bool decodeMpegAudioFrame(const std::uint8_t* header, MpegAudioFrame& frame) {
  MpegAudioHeader fields;
  // Testing for <= 0 turns away the free format (0) along with invalid values (-1), and so keeps
  // the casts and the divisions by the sample rate below valid. `frame` is untouched on failure.
  if (!readMpegAudioHeader(header, fields) || fields.kbps <= 0 || fields.sampleRate <= 0) return false;
  const auto sampleRate = static_cast<std::uint32_t>(fields.sampleRate);
  // 1152 stands for Layer II of every version and for MPEG-1 Layer III; the two tests below
  // replace it for the rest.
  std::uint32_t samples = kLayer2Samples;
  if (fields.layer == kMpegLayer1) samples = kLayer1Samples;
  if (fields.layer == kMpegLayer3 && fields.version != kMpegVersion1) samples = kMpeg2Layer3Samples;

  const std::uint32_t bitsPerSecond = static_cast<std::uint32_t>(fields.kbps) * kBitsPerKbit;
  const std::uint32_t padding = fields.padded ? 1 : 0;
  // A frame holds samples / sampleRate seconds at the bitrate.
  if (fields.layer == kMpegLayer1) {
    // The division must truncate to whole slots before the padding slot is added and the sum
    // scaled to bytes. At 384 kbit/s and 44100 Hz, 12 * 384000 / 44100 gives 104 slots: 416 bytes,
    // or 420 padded.
    frame.bytes = (samples / kBitsPerByte / kLayer1SlotBytes * bitsPerSecond / sampleRate + padding) * kLayer1SlotBytes;
  } else {
    // Multiplying before dividing keeps the precision, and the largest product, 144 * 384000, fits
    // 32 bits. At 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 gives 417 bytes, or 418 padded.
    frame.bytes = samples / kBitsPerByte * bitsPerSecond / sampleRate + padding;
  }
  frame.version = fields.version;
  frame.layer = fields.layer;
  frame.samples = samples;
  frame.sampleRate = sampleRate;
  frame.bitsPerSecond = bitsPerSecond;
  frame.channels = fields.channels;
  return true;
}

namespace {

static_assert(kMpegAudioHeaderSize <= kMaxFrameHeaderSize, "a frame header fits the framed formats' longest");

// Whether the `available` bytes (fewer than a header) could start a
// header: each of them matches the sync pattern as far as it goes.
bool couldBeginMpeg(const std::uint8_t* data, std::uint32_t available) {
  // With no bytes at all both tests pass, so readMpeg answers Short for empty input.
  if (available >= 1 && data[0] != kMpegAudioSyncByte0) return false;
  return available < 2 || (data[1] & kMpegAudioSyncByte1Mask) == kMpegAudioSyncByte1Mask;
}

// MPEG audio carries no check of its own that the frame walks use.
FrameRead readMpeg(const std::uint8_t* data, std::uint32_t available, bool, AudioFrame& frame) {
  // Short tells the caller that more bytes could still complete a header; NotFrame, that the bytes
  // present already rule one out. Decoding needs all four bytes, so reserved fields are not looked
  // at before then.
  if (available < kMpegAudioHeaderSize) return couldBeginMpeg(data, available) ? FrameRead::Short : FrameRead::NotFrame;
  MpegAudioFrame mpeg;
  if (!decodeMpegAudioFrame(data, mpeg)) return FrameRead::NotFrame;
  frame.syntax = &kMpegAudioFrames;
  frame.version = mpeg.version;
  frame.layer = mpeg.layer;
  frame.bytes = mpeg.bytes;
  frame.samples = mpeg.samples;
  frame.sampleRate = mpeg.sampleRate;
  frame.bitsPerSecond = mpeg.bitsPerSecond;
  frame.channels = mpeg.channels;
  return FrameRead::Frame;
}

}  // namespace

// The object's address identifies the format: readMpeg stores it in each frame it reads, and
// fillOf compares a codec row's pointer with it.
const FramedAudioSyntax kMpegAudioFrames = {kMpegAudioHeaderSize, readMpeg, nullptr};
