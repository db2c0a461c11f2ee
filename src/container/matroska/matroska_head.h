// SPDX-License-Identifier: GPL-2.0-or-later
// What stands before the clusters: the EBML header naming the document
// type, the Segment's Info (the timecode scale and the duration) and its
// SeekHead (where the other top-level elements are).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/matroska/ebml_bytes.h"

// The DocType of an EBML header body ("matroska", "webm"); empty when it
// names none or does not walk whole.
std::string readDocType(const EbmlBytes& body);
// Whether a DocType is one this reader reads.
bool isMatroskaDocType(const std::string& docType);

struct SegmentInfo {
  std::uint64_t timecodeScale = 0;  // nanoseconds a tick; 0 when not stated
  double duration = 0.0;            // in ticks; 0 when not stated
};
// Reads an Info body; false when it does not walk whole.
bool readSegmentInfo(const EbmlBytes& body, SegmentInfo& info);

// A SeekHead entry: an element's ID and its offset from the Segment's body.
struct SeekEntry {
  std::uint32_t id = 0;
  std::uint64_t position = 0;
};
// Reads a SeekHead body; false when it does not walk whole.
bool readSeekHead(const EbmlBytes& body, std::vector<SeekEntry>& entries);
