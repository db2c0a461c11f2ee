// SPDX-License-Identifier: GPL-2.0-or-later
// Builds EBML (Matroska, WebM) bytes in memory: IDs, sizes, elements and
// the blocks of a Cluster, so that a test states a file's tree in a few
// lines and damages it where it wants.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_bytes.h"

namespace ebml {

// An ID as it is written (its length marker in its value: 0x1A45DFA3).
Bytes id(std::uint32_t value);
// A size in `length` bytes (0: the shortest that holds it).
Bytes size(std::uint64_t value, std::size_t length = 0);
// The unknown size in `length` bytes: all value bits set.
Bytes unknownSize(std::size_t length = 1);

Bytes join(std::initializer_list<Bytes> parts);
Bytes element(std::uint32_t elementId, const Bytes& body);
Bytes master(std::uint32_t elementId, std::initializer_list<Bytes> children);
Bytes unknownSizeMaster(std::uint32_t elementId, std::initializer_list<Bytes> children);
Bytes uintElement(std::uint32_t elementId, std::uint64_t value);
Bytes floatElement(std::uint32_t elementId, double value);
Bytes stringElement(std::uint32_t elementId, const std::string& value);

// An EBML header naming `docType`.
Bytes header(const std::string& docType = "matroska");

struct TrackSpec {
  std::uint64_t number = 1;
  std::uint64_t type = 1;
  std::string codecId = "V_MPEG4/ISO/AVC";
  Bytes codecPrivate;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double samplingFrequency = 0.0;
  std::uint64_t channels = 0;
  std::uint64_t defaultDurationNs = 0;
};
Bytes trackEntry(const TrackSpec& track);

// Lacing of a block's frames.
enum class Lacing { None, Xiph, Fixed, Ebml };
// A block body: track number, relative timecode, flags (the lacing bits
// set from `lacing`) and the frames, laced when more than one.
Bytes blockBody(std::uint64_t track, std::int16_t timecode, std::uint8_t flags, const std::vector<Bytes>& frames,
                Lacing lacing = Lacing::None);
Bytes simpleBlock(std::uint64_t track, std::int16_t timecode, bool keyframe, const Bytes& frame);
// A BlockGroup of one Block; with `reference`, a ReferenceBlock (-1) too.
Bytes blockGroup(std::uint64_t track, std::int16_t timecode, const Bytes& frame, bool reference);
// A Cluster of known size: its Timecode, then `blocks`.
Bytes cluster(std::uint64_t timecode, const std::vector<Bytes>& blocks);
Bytes unknownSizeCluster(std::uint64_t timecode, const std::vector<Bytes>& blocks);

// A frame payload of `size` bytes from `seed` on, never a run of zeros and
// never holding an element ID the scan looks for.
Bytes frameBytes(std::size_t size, std::uint8_t seed);

}  // namespace ebml
