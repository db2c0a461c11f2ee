// SPDX-License-Identifier: GPL-2.0-or-later
// One AC-3 (Dolby Digital) sync frame: the sync information and the start
// of the bit stream information, from which the frame's length, playing time,
// bitrate, sample rate and channels follow, and the check of its first CRC.
#pragma once

#include <cstdint>

// Sync word 0B 77, crc1, fscod/frmsizecod, bsid/bsmod, then acmod and the
// fields up to lfeon, which end within the eighth byte.
constexpr std::uint32_t kAc3HeaderSize = 8;
constexpr std::uint8_t kAc3SyncByte0 = 0x0B;
constexpr std::uint8_t kAc3SyncByte1 = 0x77;
// Every frame plays 6 audio blocks of 256 samples.
constexpr std::uint32_t kAc3FrameSamples = 1536;
// bsid values above this are no AC-3 a plain decoder reads (E-AC-3 is 16).
constexpr std::uint8_t kAc3MaxBsid = 8;
// frmsizecod runs from 0 to 37: two codes for each of 19 bitrates.
constexpr std::uint8_t kAc3FrameSizeCodes = 38;

struct Ac3Frame {
  std::uint32_t bytes = 0;          // the whole frame
  std::uint32_t sampleRate = 0;     // Hz, from fscod
  std::uint32_t bitsPerSecond = 0;  // from frmsizecod
  std::uint16_t channels = 0;       // the full-band channels of acmod, and the LFE channel
  std::uint8_t bsid = 0;

  bool sameStreamAs(const Ac3Frame& other) const {
    return sampleRate == other.sampleRate && channels == other.channels;
  }
};

// Decodes the kAc3HeaderSize bytes at `header`. False for no sync word, a
// reserved fscod, a frmsizecod past the table, or a bsid above kAc3MaxBsid.
bool decodeAc3FrameHeader(const std::uint8_t* header, Ac3Frame& frame);

// The bytes at the start of a frame that its first CRC covers: the first
// 5/8 of the frame.
std::uint32_t ac3Crc1Span(const Ac3Frame& frame);

// Whether the first ac3Crc1Span(frame) bytes at `data` (all of them present)
// pass the first CRC: CRC-16 over them, the sync word left out, comes to 0.
bool ac3Crc1Holds(const std::uint8_t* data, const Ac3Frame& frame);
