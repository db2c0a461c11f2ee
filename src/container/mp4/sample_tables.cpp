// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/sample_tables.h"

#include <algorithm>

namespace {

constexpr fourcc kStszBox = makeFourcc("stsz");
constexpr fourcc kStz2Box = makeFourcc("stz2");
constexpr fourcc kStcoBox = makeFourcc("stco");
constexpr fourcc kCo64Box = makeFourcc("co64");
constexpr fourcc kStscBox = makeFourcc("stsc");
constexpr fourcc kStssBox = makeFourcc("stss");
constexpr fourcc kSttsBox = makeFourcc("stts");
constexpr fourcc kCttsBox = makeFourcc("ctts");

// Every table: a full box header, then an entry count (stsz and stz2 have
// their fields before it).
constexpr std::size_t kEntryCountAt = kFullBoxHeaderSize;
constexpr std::size_t kEntriesAt = kEntryCountAt + 4;

// stsz: sample_size (all samples alike when not 0), sample_count, then a
// 32-bit size for each when sample_size is 0.
constexpr std::size_t kStszUniformAt = kFullBoxHeaderSize;
constexpr std::size_t kStszCountAt = kStszUniformAt + 4;
constexpr std::size_t kStszEntriesAt = kStszCountAt + 4;
// stz2: 24 bits reserved, field_size (4, 8 or 16), sample_count, sizes.
constexpr std::size_t kStz2FieldSizeAt = kFullBoxHeaderSize + 3;
constexpr std::size_t kStz2CountAt = kStz2FieldSizeAt + 1;
constexpr std::size_t kStz2EntriesAt = kStz2CountAt + 4;

// A count whose entries cannot fit the body is damage, not a table.
bool countFits(IsoBytes body, std::size_t at, std::uint64_t count, std::uint64_t entrySize) {
  return at <= body.size() && count <= (body.size() - at) / entrySize;
}

}  // namespace

bool readSampleSizes(IsoBytes body, std::vector<std::uint32_t>& sizes) {
  const std::uint32_t uniform = body.u32(kStszUniformAt);
  const std::uint32_t count = body.u32(kStszCountAt);
  if (body.failed()) return false;
  if (uniform != 0) {
    sizes.assign(count, uniform);
    return true;
  }
  if (!countFits(body, kStszEntriesAt, count, 4)) return false;
  sizes.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) sizes[i] = body.u32(kStszEntriesAt + 4 * std::size_t{i});
  return !body.failed();
}

bool readCompactSampleSizes(IsoBytes body, std::vector<std::uint32_t>& sizes) {
  const std::uint8_t fieldBits = body.u8(kStz2FieldSizeAt);
  const std::uint32_t count = body.u32(kStz2CountAt);
  if (body.failed() || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)) return false;
  if (std::uint64_t{count} * fieldBits > (body.size() - std::min(body.size(), kStz2EntriesAt)) * 8) return false;
  sizes.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t bit = std::size_t{i} * fieldBits;
    const std::size_t at = kStz2EntriesAt + bit / 8;
    switch (fieldBits) {
      case 4: sizes[i] = (bit % 8 == 0) ? body.u8(at) >> 4 : body.u8(at) & 0x0F; break;
      case 8: sizes[i] = body.u8(at); break;
      default: sizes[i] = body.u16(at); break;
    }
  }
  return !body.failed();
}

bool readChunkOffsets(IsoBytes body, bool wide, std::vector<std::uint64_t>& offsets) {
  const std::uint32_t count = body.u32(kEntryCountAt);
  const std::size_t entrySize = wide ? 8 : 4;
  if (body.failed() || !countFits(body, kEntriesAt, count, entrySize)) return false;
  offsets.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesAt + entrySize * i;
    offsets[i] = wide ? body.u64(at) : body.u32(at);
  }
  return !body.failed();
}

bool readSampleToChunk(IsoBytes body, std::vector<SampleToChunk>& runs) {
  constexpr std::size_t kEntrySize = 12;
  const std::uint32_t count = body.u32(kEntryCountAt);
  if (body.failed() || !countFits(body, kEntriesAt, count, kEntrySize)) return false;
  runs.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesAt + kEntrySize * i;
    runs[i] = {body.u32(at), body.u32(at + 4), body.u32(at + 8)};
    // First chunks ascend from 1; anything else is damage.
    if (runs[i].firstChunk == 0 || (i > 0 && runs[i].firstChunk <= runs[i - 1].firstChunk)) return false;
  }
  return !body.failed();
}

bool readSyncSamples(IsoBytes body, std::vector<std::uint32_t>& samples) {
  const std::uint32_t count = body.u32(kEntryCountAt);
  if (body.failed() || !countFits(body, kEntriesAt, count, 4)) return false;
  samples.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) samples[i] = body.u32(kEntriesAt + 4 * std::size_t{i});
  return !body.failed() && std::is_sorted(samples.begin(), samples.end());
}

bool readTimeToSample(IsoBytes body, std::vector<TimeToSample>& runs) {
  constexpr std::size_t kEntrySize = 8;
  const std::uint32_t count = body.u32(kEntryCountAt);
  if (body.failed() || !countFits(body, kEntriesAt, count, kEntrySize)) return false;
  runs.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesAt + kEntrySize * i;
    runs[i] = {body.u32(at), body.u32(at + 4)};
  }
  return !body.failed();
}

bool readCompositionOffsets(IsoBytes body, std::vector<CompositionOffset>& runs) {
  constexpr std::size_t kEntrySize = 8;
  const std::uint32_t count = body.u32(kEntryCountAt);
  if (body.failed() || !countFits(body, kEntriesAt, count, kEntrySize)) return false;
  runs.resize(count);
  // Version 0 states unsigned offsets, version 1 signed ones; writers put
  // negative ones in either, read alike as two's complement.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesAt + kEntrySize * i;
    runs[i] = {body.u32(at), static_cast<std::int32_t>(body.u32(at + 4))};
  }
  return !body.failed();
}

SampleTables readSampleTables(IsoBytes stbl) {
  SampleTables tables;
  BoxWalk walk(stbl);
  IsoBox box;
  while (walk.next(box)) {
    const IsoBytes body = walk.bodyOf(box);
    switch (box.type) {
      case kStszBox: tables.sizesRead = readSampleSizes(body, tables.sizes); break;
      case kStz2Box: tables.sizesRead = readCompactSampleSizes(body, tables.sizes); break;
      case kStcoBox: tables.chunkOffsetsRead = readChunkOffsets(body, false, tables.chunkOffsets); break;
      case kCo64Box: tables.chunkOffsetsRead = readChunkOffsets(body, true, tables.chunkOffsets); break;
      case kStscBox: tables.chunksRead = readSampleToChunk(body, tables.chunks); break;
      case kStssBox: tables.syncRead = readSyncSamples(body, tables.syncSamples); break;
      case kSttsBox: tables.timesRead = readTimeToSample(body, tables.times); break;
      case kCttsBox:
        if (!readCompositionOffsets(body, tables.compositionOffsets)) tables.compositionOffsets.clear();
        break;
      default: break;
    }
  }
  return tables;
}

std::vector<TrackSample> samplesOf(const SampleTables& tables, std::uint64_t fileSize, std::uint32_t& stated) {
  std::vector<TrackSample> samples;
  stated = static_cast<std::uint32_t>(tables.sizes.size());
  if (!tables.sizesRead || !tables.chunkOffsetsRead || !tables.chunksRead || tables.chunks.empty()) return samples;
  samples.reserve(tables.sizes.size());

  std::size_t run = 0;        // the stsc entry of the current chunk
  std::size_t timeRun = 0;    // stts
  std::uint32_t timeLeft = tables.times.empty() ? 0 : tables.times[0].count;
  std::size_t offsetRun = 0;  // ctts
  std::uint32_t offsetLeft = tables.compositionOffsets.empty() ? 0 : tables.compositionOffsets[0].count;
  std::size_t nextSync = 0;
  std::int64_t decodeTime = 0;
  std::uint32_t index = 0;
  const std::uint32_t total = stated;

  for (std::uint32_t chunk = 0; chunk < tables.chunkOffsets.size() && index < total; ++chunk) {
    while (run + 1 < tables.chunks.size() && tables.chunks[run + 1].firstChunk <= chunk + 1) ++run;
    std::uint64_t at = tables.chunkOffsets[chunk];
    const std::uint32_t inChunk = tables.chunks[run].samplesPerChunk;
    for (std::uint32_t k = 0; k < inChunk && index < total; ++k, ++index) {
      TrackSample sample;
      sample.offset = at;
      sample.size = tables.sizes[index];
      sample.index = index;
      while (nextSync < tables.syncSamples.size() && tables.syncSamples[nextSync] < index + 1) ++nextSync;
      sample.sync = !tables.syncRead || (nextSync < tables.syncSamples.size() && tables.syncSamples[nextSync] == index + 1);
      sample.decodeTime = decodeTime;
      std::int32_t compositionOffset = 0;
      while (offsetLeft == 0 && offsetRun + 1 < tables.compositionOffsets.size()) {
        offsetLeft = tables.compositionOffsets[++offsetRun].count;
      }
      if (offsetLeft > 0) {
        compositionOffset = tables.compositionOffsets[offsetRun].offset;
        --offsetLeft;
      }
      sample.presentTime = decodeTime + compositionOffset;
      while (timeLeft == 0 && timeRun + 1 < tables.times.size()) timeLeft = tables.times[++timeRun].count;
      if (timeLeft > 0) {
        sample.duration = tables.times[timeRun].delta;
        decodeTime += sample.duration;
        --timeLeft;
      }
      at += sample.size;
      if (at > fileSize || at < sample.offset) continue;  // cut by the end, or a wrapped offset
      samples.push_back(sample);
    }
  }
  return samples;
}
