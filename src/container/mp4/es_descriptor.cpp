// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/es_descriptor.h"

#include "source/bit_reader.h"

namespace {

// Descriptor tags, each followed by a size of 1 to 4 bytes of 7 bits each
// (the high bit set on every byte but the last).
constexpr std::uint8_t kEsDescriptorTag = 0x03;
constexpr std::uint8_t kDecoderConfigTag = 0x04;
constexpr std::uint8_t kDecoderSpecificTag = 0x05;
constexpr int kMaxSizeBytes = 4;
constexpr std::uint8_t kMoreSizeBit = 0x80;

// ES_Descriptor: ES_ID (2), then a flags byte whose bits say what follows:
// dependsOn_ES_ID (2), a URL (its length byte and the text), OCR_ES_Id (2).
constexpr std::uint8_t kStreamDependenceFlag = 0x80;
constexpr std::uint8_t kUrlFlag = 0x40;
constexpr std::uint8_t kOcrStreamFlag = 0x20;

// DecoderConfigDescriptor: objectTypeIndication, streamType and flags,
// bufferSizeDB (3), maxBitrate, avgBitrate, then its own descriptors.
constexpr std::size_t kAverageBitrateAt = 9;
constexpr std::size_t kDecoderConfigFixed = 13;

// A descriptor at `at`: its tag, and the span of its body.
bool readDescriptor(IsoBytes bytes, std::size_t& at, std::uint8_t& tag, IsoBytes& body) {
  tag = bytes.u8(at++);
  std::size_t size = 0;
  for (int i = 0; i < kMaxSizeBytes; ++i) {
    const std::uint8_t b = bytes.u8(at++);
    size = size << 7 | (b & 0x7F);
    if ((b & kMoreSizeBit) == 0) break;
  }
  if (bytes.failed() || !bytes.has(at, size)) return false;
  body = bytes.sub(at, size);
  at += size;
  return true;
}

// AudioSpecificConfig's sampling frequency index; 15 means 24 bits of the
// rate itself follow.
constexpr std::uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint32_t kExplicitRate = 15;
constexpr std::uint32_t kEscapedObjectType = 31;

}  // namespace

bool readEsDescriptor(IsoBytes esds, EsDescriptor& descriptor) {
  std::size_t at = kFullBoxHeaderSize;
  std::uint8_t tag = 0;
  IsoBytes es;
  if (!readDescriptor(esds, at, tag, es) || tag != kEsDescriptorTag) return false;
  std::size_t inEs = 2;  // ES_ID
  const std::uint8_t flags = es.u8(inEs++);
  if (flags & kStreamDependenceFlag) inEs += 2;
  if (flags & kUrlFlag) inEs += 1 + es.u8(inEs);
  if (flags & kOcrStreamFlag) inEs += 2;
  IsoBytes config;
  if (es.failed() || !readDescriptor(es, inEs, tag, config) || tag != kDecoderConfigTag) return false;
  EsDescriptor read;
  read.objectType = config.u8(0);
  read.averageBitrate = config.u32(kAverageBitrateAt);
  if (config.failed()) return false;
  std::size_t inConfig = kDecoderConfigFixed;
  IsoBytes specific;
  if (inConfig < config.size() && readDescriptor(config, inConfig, tag, specific) && tag == kDecoderSpecificTag) {
    read.decoderConfig.assign(specific.data(), specific.data() + specific.size());
  }
  descriptor = read;
  return true;
}

bool readAacConfig(const std::vector<std::uint8_t>& config, StatedAacConfig& aac) {
  BitReader bits(config.data(), config.size());
  StatedAacConfig read;
  std::uint32_t objectType = bits.read(5);
  if (objectType == kEscapedObjectType) objectType = 32 + bits.read(6);
  read.objectType = static_cast<std::uint8_t>(objectType);
  const std::uint32_t rateIndex = bits.read(4);
  if (rateIndex == kExplicitRate) {
    read.sampleRate = bits.read(24);
  } else if (rateIndex < sizeof kAacRates / sizeof kAacRates[0]) {
    read.sampleRate = kAacRates[rateIndex];
  }
  read.channels = static_cast<std::uint8_t>(bits.read(4));
  if (!bits.ok() || read.sampleRate == 0 || read.objectType == 0) return false;
  aac = read;
  return true;
}
