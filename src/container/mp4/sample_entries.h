// SPDX-License-Identifier: GPL-2.0-or-later
// The sample entry types a preview is made from: one row per type, with
// the codec it is and where its configuration is read. An "mp4a" or
// "mp4v" entry names its codec in its elementary stream descriptor, whose
// object types have rows of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/audio_format.h"
#include "common/codec_table.h"
#include "container/mp4/es_descriptor.h"

// How the codec's configuration reaches the preview.
enum class EntryConfig {
  None,            // the samples carry all a decoder needs
  AvcRecord,       // the avcC record: length size, SPS and PPS
  EsHeaders,       // the esds decoder configuration, put in front of the first keyframe
  EsObjectType,    // the esds object type says which codec this is
  AacConfig,       // the esds decoder configuration is an AudioSpecificConfig
  FirstFrame,      // a framed audio stream, described by its first frame's header
  Pcm,             // PCM, described by the entry's channels, sample size and rate
};

// How the bytes of a PCM sample reach the preview, whose PCM is
// little-endian and, at 8 bits, unsigned.
enum class PcmOrder { AsIs, SwapBytes, FlipSign };

struct SampleEntryRow {
  fourcc entry;
  fourcc codec;                 // video: the codec table's -c name; kCodecNull for audio or a refused codec
  std::uint16_t formatTag;      // audio: the wave format; 0 for video
  EntryConfig config;
  PcmOrder pcmOrder;
  // A run of this many zero bytes in a sample, or zeros at its very start
  // or end, say its bytes were lost (zeroed by the damage): a
  // length-prefixed H.264 sample never holds 4 zeros in a row, while other
  // streams hold a few dozen (AC-3 of a pure tone, JPEG). 0 for PCM, whose
  // silence is zeros.
  std::uint32_t lostZeroRun;
  const char* refusal;  // why such a track is not previewed; null when it is
};

constexpr std::uint32_t kCompressedZeroRun = 256;
// The zeros at a sample's start or end that say the damage reached into it.
constexpr std::uint32_t kLostEdgeZeros = 8;
constexpr std::uint32_t kAvcZeroRun = 4;

constexpr const char kHevcRefusal[] =
    "HEVC (H.265) video cannot be previewed yet: the AVI preview has no decoder path for it.";

inline constexpr SampleEntryRow kSampleEntryTable[] = {
    {makeFourcc("avc1"), kCodecH264, 0, EntryConfig::AvcRecord, PcmOrder::AsIs, kAvcZeroRun, nullptr},
    {makeFourcc("avc3"), kCodecH264, 0, EntryConfig::AvcRecord, PcmOrder::AsIs, kAvcZeroRun, nullptr},
    {makeFourcc("mp4v"), kCodecNull, 0, EntryConfig::EsObjectType, PcmOrder::AsIs, kCompressedZeroRun, nullptr},
    {makeFourcc("jpeg"), kCodecMjpg, 0, EntryConfig::None, PcmOrder::AsIs, kCompressedZeroRun, nullptr},
    {makeFourcc("mjpa"), kCodecMjpg, 0, EntryConfig::None, PcmOrder::AsIs, kCompressedZeroRun, nullptr},
    {makeFourcc("hvc1"), kCodecNull, 0, EntryConfig::None, PcmOrder::AsIs, 0, kHevcRefusal},
    {makeFourcc("hev1"), kCodecNull, 0, EntryConfig::None, PcmOrder::AsIs, 0, kHevcRefusal},
    {makeFourcc("mp4a"), kCodecNull, 0, EntryConfig::EsObjectType, PcmOrder::AsIs, kCompressedZeroRun, nullptr},
    {makeFourcc(".mp3"), kCodecNull, kWaveFormatMpegLayer3, EntryConfig::FirstFrame, PcmOrder::AsIs,
     kCompressedZeroRun, nullptr},
    {makeFourcc("ac-3"), kCodecNull, kWaveFormatAc3, EntryConfig::FirstFrame, PcmOrder::AsIs, kCompressedZeroRun,
     nullptr},
    {makeFourcc("sowt"), kCodecNull, kWaveFormatPcm, EntryConfig::Pcm, PcmOrder::AsIs, 0, nullptr},
    {makeFourcc("twos"), kCodecNull, kWaveFormatPcm, EntryConfig::Pcm, PcmOrder::SwapBytes, 0, nullptr},
    {makeFourcc("raw "), kCodecNull, kWaveFormatPcm, EntryConfig::Pcm, PcmOrder::AsIs, 0, nullptr},
};

// The rows an esds object type leads to, keyed by the object type.
struct ObjectTypeRow {
  std::uint8_t objectType;
  fourcc codec;
  std::uint16_t formatTag;
  EntryConfig config;
};

inline constexpr ObjectTypeRow kObjectTypeTable[] = {
    {kObjectMpeg4Visual, kCodecXvid, 0, EntryConfig::EsHeaders},
    {kObjectJpeg, kCodecMjpg, 0, EntryConfig::None},
    {kObjectAac, kCodecNull, kWaveFormatAac, EntryConfig::AacConfig},
    {kObjectMpeg2AacMain, kCodecNull, kWaveFormatAac, EntryConfig::AacConfig},
    {kObjectMpeg2AacLc, kCodecNull, kWaveFormatAac, EntryConfig::AacConfig},
    {kObjectMpeg2AacSsr, kCodecNull, kWaveFormatAac, EntryConfig::AacConfig},
    {kObjectMpeg1Audio, kCodecNull, kWaveFormatMpegLayer3, EntryConfig::FirstFrame},
    {kObjectMpeg2Audio, kCodecNull, kWaveFormatMpegLayer3, EntryConfig::FirstFrame},
    {kObjectAc3, kCodecNull, kWaveFormatAc3, EntryConfig::FirstFrame},
};

inline const SampleEntryRow* findSampleEntry(fourcc entry) {
  for (const SampleEntryRow& row : kSampleEntryTable) {
    if (row.entry == entry) return &row;
  }
  return nullptr;
}

inline const ObjectTypeRow* findObjectType(std::uint8_t objectType) {
  for (const ObjectTypeRow& row : kObjectTypeTable) {
    if (row.objectType == objectType) return &row;
  }
  return nullptr;
}
