// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/sample_description.h"

namespace {

constexpr fourcc kAvcConfigBox = makeFourcc("avcC");
constexpr fourcc kEsdsBox = makeFourcc("esds");
constexpr fourcc kWaveBox = makeFourcc("wave");

// stsd: a full box header and an entry count, then the entries as boxes.
constexpr std::size_t kEntriesAt = kFullBoxHeaderSize + 4;

// Every entry opens with 6 reserved bytes and a data reference index.
constexpr std::size_t kEntryFieldsAt = 8;
// VisualSampleEntry: pre_defined and reserved (16), width, height,
// resolutions (8), reserved (4), frame_count (2), compressorname (32),
// depth (2), pre_defined (2); child boxes after.
constexpr std::size_t kWidthAt = kEntryFieldsAt + 16;
constexpr std::size_t kHeightAt = kWidthAt + 2;
constexpr std::size_t kVisualChildrenAt = kEntryFieldsAt + 70;
// AudioSampleEntry, QuickTime's layout: version (2), revision (2), vendor
// (4), channelcount, samplesize, compression id (2), packet size (2),
// samplerate (16.16); version 1 adds 16 bytes, version 2 36 bytes with the
// rate as a double and the channels after it.
constexpr std::size_t kSoundVersionAt = kEntryFieldsAt;
constexpr std::size_t kChannelsAt = kEntryFieldsAt + 8;
constexpr std::size_t kSampleBitsAt = kChannelsAt + 2;
constexpr std::size_t kSampleRateAt = kChannelsAt + 8;
constexpr std::size_t kAudioChildrenAt = kChannelsAt + 12;
constexpr std::size_t kVersion1Extra = 16;
constexpr std::size_t kVersion2Extra = 36;
constexpr std::size_t kV2RateAt = kAudioChildrenAt + 4;       // audioSampleRate, a double
constexpr std::size_t kV2ChannelsAt = kAudioChildrenAt + 12;  // numAudioChannels
constexpr std::size_t kV2BitsAt = kAudioChildrenAt + 20;      // constBitsPerChannel

double readDouble(IsoBytes bytes, std::size_t at) {
  const std::uint64_t bits = bytes.u64(at);
  double value = 0.0;
  static_assert(sizeof value == sizeof bits, "a double is 64 bits");
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

void readEsds(IsoBytes children, SampleDescription& description) {
  IsoBytes esds;
  IsoBytes wave;
  if (!findChild(children, kEsdsBox, esds)) {
    if (!findChild(children, kWaveBox, wave) || !findChild(wave, kEsdsBox, esds)) return;
  }
  description.hasEsDescriptor = readEsDescriptor(esds, description.es);
}

}  // namespace

bool readSampleDescription(IsoBytes stsd, EntryShape shape, SampleDescription& description) {
  const IsoBytes entries = stsd.from(kEntriesAt);
  if (stsd.u32(kFullBoxHeaderSize) == 0 || entries.empty()) return false;
  BoxWalk walk(entries);
  IsoBox box;
  if (!walk.next(box)) return false;
  const IsoBytes entry = walk.bodyOf(box);
  SampleDescription read;
  read.format = box.type;
  if (shape == EntryShape::Visual) {
    read.width = entry.u16(kWidthAt);
    read.height = entry.u16(kHeightAt);
    if (entry.failed()) return false;
    const IsoBytes children = entry.from(kVisualChildrenAt);
    IsoBytes avcC;
    if (findChild(children, kAvcConfigBox, avcC)) read.avcConfig.assign(avcC.data(), avcC.data() + avcC.size());
    readEsds(children, read);
  } else {
    const std::uint16_t version = entry.u16(kSoundVersionAt);
    read.channels = entry.u16(kChannelsAt);
    read.sampleBits = entry.u16(kSampleBitsAt);
    read.sampleRate = entry.u32(kSampleRateAt) >> 16;
    std::size_t childrenAt = kAudioChildrenAt;
    if (version == 1) childrenAt += kVersion1Extra;
    if (version == 2) {
      childrenAt += kVersion2Extra;
      read.sampleRate = static_cast<std::uint32_t>(readDouble(entry, kV2RateAt));
      read.channels = static_cast<std::uint16_t>(entry.u32(kV2ChannelsAt));
      read.sampleBits = static_cast<std::uint16_t>(entry.u32(kV2BitsAt));
    }
    if (entry.failed()) return false;
    readEsds(entry.from(childrenAt), read);
  }
  description = read;
  return true;
}
