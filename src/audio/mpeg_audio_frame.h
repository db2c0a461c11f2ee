// SPDX-License-Identifier: GPL-2.0-or-later
// One MPEG audio frame header (MPEG-1, 2 and 2.5; Layers I, II and III)
// decoded in full: version, layer, bitrate, sample rate, channel mode and
// padding. The one place that knows the header's fields and tables; the
// probe, the frame walks and the format found all read it.
#pragma once

#include <cstdint>

constexpr std::uint32_t kMpegAudioHeaderSize = 4;

// Frame sync: 0xFF, then a byte with its top three bits set (11 bits in all).
constexpr std::uint8_t kMpegAudioSyncByte0 = 0xFF;
constexpr std::uint8_t kMpegAudioSyncByte1Mask = 0xE0;

// Header byte 1: version in bits 4..3, layer in bits 2..1.
constexpr std::uint8_t kMpegVersion1 = 3;
constexpr std::uint8_t kMpegVersion2 = 2;
constexpr std::uint8_t kMpegVersion25 = 0;
constexpr std::uint8_t kMpegLayer1 = 3;
constexpr std::uint8_t kMpegLayer2 = 2;
constexpr std::uint8_t kMpegLayer3 = 1;
// Header byte 3: channel mode in bits 7..6; this one is single channel.
constexpr std::uint8_t kMpegModeMono = 3;

// Header byte 2: bitrate index in its high four bits (0 the free format, 15
// invalid), sample-rate index in bits 3..2 (3 reserved).
constexpr std::uint32_t kBitrateIndexCount = 15;
constexpr std::uint32_t kSampleRateIndexCount = 3;

// The fields of the four header bytes, read through the tables. A field
// the header leaves reserved or invalid reads as kMpegAudioInvalid.
constexpr std::int32_t kMpegAudioInvalid = -1;
struct MpegAudioHeader {
  std::uint8_t version = 0;           // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; 1 is reserved
  std::uint8_t layer = 0;             // 3 Layer I, 2 Layer II, 1 Layer III; 0 is reserved
  std::int32_t kbps = 0;              // kbit/s; 0 for the free format
  std::int32_t sampleRate = 0;        // Hz
  std::uint16_t channels = 0;         // 1 or 2
  bool padded = false;
  // Version and layer are both real ones.
  bool known() const;
};

// Reads the header at `header` (four bytes); false when they hold no frame
// sync, and the fields are then untouched.
bool readMpegAudioHeader(const std::uint8_t* header, MpegAudioHeader& fields);

struct MpegAudioFrame {
  std::uint8_t version = 0;        // as in MpegAudioHeader
  std::uint8_t layer = 0;
  std::uint32_t bytes = 0;         // the whole frame, header included
  std::uint32_t samples = 0;       // per channel
  std::uint32_t sampleRate = 0;    // Hz
  std::uint32_t bitsPerSecond = 0;
  std::uint16_t channels = 0;

  // Frames of one stream share version, layer, sample rate and channel
  // count; the bitrate may change from frame to frame.
  bool sameStreamAs(const MpegAudioFrame& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate &&
           channels == other.channels;
  }
};

// Decodes the four header bytes at `header`. False for anything that is not a
// usable header: no frame sync, a reserved version, layer or sample rate, the
// free format (its frame length is not in the header) or an invalid bitrate.
bool decodeMpegAudioFrame(const std::uint8_t* header, MpegAudioFrame& frame);
