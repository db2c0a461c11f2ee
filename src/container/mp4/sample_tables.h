// SPDX-License-Identifier: GPL-2.0-or-later
// A track's sample tables (the boxes of its stbl) and the samples they
// describe: where each sample's bytes are, how long it is, whether it is a
// sync sample, and when it is decoded and shown.
#pragma once

#include <cstdint>
#include <vector>

#include "container/mp4/iso_box.h"

struct SampleToChunk {
  std::uint32_t firstChunk = 0;  // 1-based
  std::uint32_t samplesPerChunk = 0;
  std::uint32_t descriptionIndex = 0;
};

struct TimeToSample {
  std::uint32_t count = 0;
  std::uint32_t delta = 0;
};

struct CompositionOffset {
  std::uint32_t count = 0;
  std::int32_t offset = 0;
};

// What a track's stbl states. A table that is missing or does not read is
// left empty, and its `...Read` flag false.
struct SampleTables {
  // stsz (or stz2): one size per sample, or one for all of them.
  std::vector<std::uint32_t> sizes;
  std::uint32_t uniformSize = 0;  // not 0: every sample has this size and `sizes` is empty
  std::uint32_t sampleCount = 0;
  bool sizesRead = false;
  std::vector<std::uint64_t> chunkOffsets;  // stco or co64
  bool chunkOffsetsRead = false;
  std::vector<SampleToChunk> chunks;  // stsc
  bool chunksRead = false;
  std::vector<std::uint32_t> syncSamples;  // stss, 1-based, ascending
  bool syncRead = false;  // false also when there is no stss: every sample is a sync sample
  std::vector<TimeToSample> times;  // stts
  bool timesRead = false;
  std::vector<CompositionOffset> compositionOffsets;  // ctts
};

// Reads the tables of an stbl body.
SampleTables readSampleTables(IsoBytes stbl);

// Each table alone, from its box's body (after the box header).
bool readSampleSizes(IsoBytes body, SampleTables& tables);
bool readCompactSampleSizes(IsoBytes body, SampleTables& tables);
bool readChunkOffsets(IsoBytes body, bool wide, std::vector<std::uint64_t>& offsets);
bool readSampleToChunk(IsoBytes body, std::vector<SampleToChunk>& runs);
bool readSyncSamples(IsoBytes body, std::vector<std::uint32_t>& samples);
bool readTimeToSample(IsoBytes body, std::vector<TimeToSample>& runs);
bool readCompositionOffsets(IsoBytes body, std::vector<CompositionOffset>& runs);

struct TrackSample {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t index = 0;  // 0-based, in decode order
  bool sync = false;
  std::int64_t decodeTime = 0;   // in the track's timescale
  std::int64_t presentTime = 0;  // decodeTime plus its composition offset
  std::uint32_t duration = 0;    // until the next sample's decodeTime
};

// The samples whose bytes lie wholly within the first `fileSize` bytes of
// the file, in decode order; a sample cut by the end, and every one after
// the tables stop agreeing, is left out. `stated` is the number the tables
// describe. With `joinChunks` (PCM, whose samples are single sound frames)
// the samples of a chunk come as one, as far as they are in the file.
std::vector<TrackSample> samplesOf(const SampleTables& tables, std::uint64_t fileSize, std::uint32_t& stated,
                                   bool joinChunks = false);
