// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/ac3_frame.h"

#include "audio/audio_frame.h"
#include "audio/framed_audio_format.h"

namespace {

constexpr std::uint32_t kCrc1Offset = 2;
constexpr std::uint32_t kCodesOffset = 4;  // fscod in bits 7..6, frmsizecod in bits 5..0
constexpr std::uint32_t kBsidOffset = 5;   // bsid in bits 7..3
constexpr std::uint32_t kAcmodOffset = 6;  // acmod in bits 7..5 of this byte, then the fields after it
constexpr int kFscodShift = 6;
constexpr std::uint8_t kFrmsizecodMask = 0x3F;
constexpr int kBsidShift = 3;
constexpr std::uint8_t kFscodReserved = 3;

// Sample rates by fscod.
constexpr std::uint32_t kSampleRates[kFscodReserved] = {48000, 44100, 32000};
constexpr std::uint32_t kFscod44100 = 1;
// kbit/s by frmsizecod / 2.
constexpr std::uint32_t kKbps[kAc3FrameSizeCodes / 2] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                         192, 224, 256, 320, 384, 448, 512, 576, 640};
// A frame is counted in 16-bit words: 1536 samples at the bitrate. At
// 48000 and 32000 Hz that is a whole number of words; at 44100 Hz it is
// rounded down, and the odd frmsizecod adds one word.
constexpr std::uint32_t kBytesPerWord = 2;
constexpr std::uint32_t kBitsPerWord = 16;
constexpr std::uint32_t kBitsPerKbit = 1000;

// Full-band channels by acmod: 1+1 (dual mono), 1/0, 2/0, 3/0, 2/1, 3/1,
// 2/2, 3/2.
constexpr std::uint16_t kFullBandChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr std::uint8_t kAcmodMono = 1;
constexpr std::uint8_t kAcmodStereo = 2;
constexpr std::uint8_t kAcmodThreeFront = 0x01;  // cmixlev follows when acmod has it (and is not 1/0)
constexpr std::uint8_t kAcmodSurround = 0x04;    // surmixlev follows
constexpr int kAcmodBits = 3;
constexpr int kMixLevelBits = 2;

// CRC-16 with the generator x^16 + x^15 + x^2 + 1, most significant bit first.
constexpr std::uint16_t kCrcPolynomial = 0x8005;
constexpr std::uint16_t kCrcTopBit = 0x8000;

// Bits of a 16-bit value taken from the most significant end.
struct TwoByteBits {
  std::uint16_t value;
  int used = 0;
  std::uint32_t take(int count) {
    const std::uint32_t bits = (value >> (16 - used - count)) & ((1u << count) - 1);
    used += count;
    return bits;
  }
};

}  // namespace

bool decodeAc3FrameHeader(const std::uint8_t* header, Ac3Frame& frame) {
  if (header[0] != kAc3SyncByte0 || header[1] != kAc3SyncByte1) return false;
  const std::uint8_t fscod = header[kCodesOffset] >> kFscodShift;
  const std::uint8_t frmsizecod = header[kCodesOffset] & kFrmsizecodMask;
  const std::uint8_t bsid = header[kBsidOffset] >> kBsidShift;
  if (fscod == kFscodReserved || frmsizecod >= kAc3FrameSizeCodes || bsid > kAc3MaxBsid) return false;

  const std::uint32_t sampleRate = kSampleRates[fscod];
  const std::uint32_t bitsPerSecond = kKbps[frmsizecod / 2] * kBitsPerKbit;
  std::uint32_t words = static_cast<std::uint32_t>(std::uint64_t{bitsPerSecond} * kAc3FrameSamples /
                                                   (std::uint64_t{sampleRate} * kBitsPerWord));
  if (fscod == kFscod44100) words += frmsizecod & 1u;

  TwoByteBits bits{static_cast<std::uint16_t>(header[kAcmodOffset] << 8 | header[kAcmodOffset + 1])};
  const auto acmod = static_cast<std::uint8_t>(bits.take(kAcmodBits));
  if ((acmod & kAcmodThreeFront) != 0 && acmod != kAcmodMono) bits.take(kMixLevelBits);  // cmixlev
  if ((acmod & kAcmodSurround) != 0) bits.take(kMixLevelBits);                           // surmixlev
  if (acmod == kAcmodStereo) bits.take(kMixLevelBits);                                   // dsurmod
  const std::uint32_t lfeon = bits.take(1);

  frame.bytes = words * kBytesPerWord;
  frame.sampleRate = sampleRate;
  frame.bitsPerSecond = bitsPerSecond;
  frame.channels = static_cast<std::uint16_t>(kFullBandChannels[acmod] + lfeon);
  frame.bsid = bsid;
  return true;
}

std::uint32_t ac3Crc1Span(const Ac3Frame& frame) {
  // 5/8 of the frame's words, rounded down as (words / 2) + (words / 8).
  const std::uint32_t words = frame.bytes / kBytesPerWord;
  return (words / 2 + words / 8) * kBytesPerWord;
}

bool ac3Crc1Holds(const std::uint8_t* data, const Ac3Frame& frame) {
  std::uint16_t crc = 0;
  const std::uint32_t end = ac3Crc1Span(frame);
  for (std::uint32_t i = kCrc1Offset; i < end; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & kCrcTopBit) != 0 ? static_cast<std::uint16_t>(crc << 1 ^ kCrcPolynomial)
                                    : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc == 0;
}

namespace {

static_assert(kAc3HeaderSize <= kMaxFrameHeaderSize, "a frame header fits the framed formats' longest");

bool couldBeginAc3(const std::uint8_t* data, std::uint32_t available) {
  if (available >= 1 && data[0] != kAc3SyncByte0) return false;
  return available < 2 || data[1] == kAc3SyncByte1;
}

FrameRead readAc3(const std::uint8_t* data, std::uint32_t available, bool checked, AudioFrame& frame) {
  if (available < kAc3HeaderSize) return couldBeginAc3(data, available) ? FrameRead::Short : FrameRead::NotFrame;
  Ac3Frame ac3;
  if (!decodeAc3FrameHeader(data, ac3)) return FrameRead::NotFrame;
  if (checked) {
    if (available < ac3Crc1Span(ac3)) return FrameRead::Short;
    if (!ac3Crc1Holds(data, ac3)) return FrameRead::NotFrame;
  }
  frame.syntax = &kAc3Frames;
  frame.version = 0;
  frame.layer = 0;
  frame.bytes = ac3.bytes;
  frame.samples = kAc3FrameSamples;
  frame.sampleRate = ac3.sampleRate;
  frame.bitsPerSecond = ac3.bitsPerSecond;
  frame.channels = ac3.channels;
  return FrameRead::Frame;
}

}  // namespace

const FramedAudioSyntax kAc3Frames = {kAc3HeaderSize, readAc3, ac3AudioFormat};
