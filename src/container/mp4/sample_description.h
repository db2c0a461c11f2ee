// SPDX-License-Identifier: GPL-2.0-or-later
// The first entry of a track's sample description box (stsd): the coding
// of its samples (the entry's type, such as "avc1" or "mp4a") and what the
// entry states beside it: a picture's size and its codec's configuration
// record, or an audio stream's channels, sample size and rate.
#pragma once

#include <cstdint>
#include <vector>

#include "container/mp4/es_descriptor.h"
#include "container/mp4/iso_box.h"

struct SampleDescription {
  fourcc format = 0;
  // Visual entries.
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> avcConfig;  // the avcC box's body
  // Audio entries.
  std::uint16_t channels = 0;
  std::uint16_t sampleBits = 0;
  std::uint32_t sampleRate = 0;  // Hz, the integer part of the 16.16 value
  // Either: the esds box's descriptor, in the entry or in a QuickTime
  // "wave" box inside it.
  bool hasEsDescriptor = false;
  EsDescriptor es;
};

enum class EntryShape { Visual, Audio };

// Reads the first entry of an stsd body as an entry of `shape` (told by
// the track's handler); false when there is no entry or it does not read.
bool readSampleDescription(IsoBytes stsd, EntryShape shape, SampleDescription& description);
