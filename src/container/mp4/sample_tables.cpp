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

// A table of the common layout (an entry count, then entries of
// `entrySize` bytes): `read` fills entry i from the body at its offset and
// says whether it is sound.
template <typename Entry, typename Read>
bool readEntries(IsoBytes body, std::size_t entrySize, std::vector<Entry>& entries, Read read) {
  const std::uint32_t count = body.u32(kEntryCountAt);
  if (body.failed() || !countFits(body, kEntriesAt, count, entrySize)) return false;
  entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!read(kEntriesAt + entrySize * i, i, entries[i])) return false;
  }
  return !body.failed();
}

}  // namespace

bool readSampleSizes(IsoBytes body, SampleTables& tables) {
  const std::uint32_t uniform = body.u32(kStszUniformAt);
  const std::uint32_t count = body.u32(kStszCountAt);
  if (body.failed()) return false;
  tables.uniformSize = uniform;
  tables.sampleCount = count;
  tables.sizes.clear();
  if (uniform != 0) return true;
  if (!countFits(body, kStszEntriesAt, count, 4)) return false;
  tables.sizes.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) tables.sizes[i] = body.u32(kStszEntriesAt + 4 * std::size_t{i});
  return !body.failed();
}

bool readCompactSampleSizes(IsoBytes body, SampleTables& tables) {
  const std::uint8_t fieldBits = body.u8(kStz2FieldSizeAt);
  const std::uint32_t count = body.u32(kStz2CountAt);
  if (body.failed() || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)) return false;
  if (std::uint64_t{count} * fieldBits > (body.size() - std::min(body.size(), kStz2EntriesAt)) * 8) return false;
  tables.uniformSize = 0;
  tables.sampleCount = count;
  std::vector<std::uint32_t>& sizes = tables.sizes;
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
  return readEntries(body, wide ? 8 : 4, offsets, [&](std::size_t at, std::uint32_t, std::uint64_t& offset) {
    offset = wide ? body.u64(at) : body.u32(at);
    return true;
  });
}

bool readSampleToChunk(IsoBytes body, std::vector<SampleToChunk>& runs) {
  return readEntries(body, 12, runs, [&](std::size_t at, std::uint32_t i, SampleToChunk& run) {
    run = {body.u32(at), body.u32(at + 4), body.u32(at + 8)};
    // First chunks ascend from 1; anything else is damage.
    return run.firstChunk != 0 && (i == 0 || run.firstChunk > runs[i - 1].firstChunk);
  });
}

bool readSyncSamples(IsoBytes body, std::vector<std::uint32_t>& samples) {
  const bool read = readEntries(body, 4, samples, [&](std::size_t at, std::uint32_t, std::uint32_t& sample) {
    sample = body.u32(at);
    return true;
  });
  return read && std::is_sorted(samples.begin(), samples.end());
}

bool readTimeToSample(IsoBytes body, std::vector<TimeToSample>& runs) {
  return readEntries(body, 8, runs, [&](std::size_t at, std::uint32_t, TimeToSample& run) {
    run = {body.u32(at), body.u32(at + 4)};
    return true;
  });
}

bool readCompositionOffsets(IsoBytes body, std::vector<CompositionOffset>& runs) {
  // Version 0 states unsigned offsets, version 1 signed ones; writers put
  // negative ones in either, read alike as two's complement.
  return readEntries(body, 8, runs, [&](std::size_t at, std::uint32_t, CompositionOffset& run) {
    run = {body.u32(at), static_cast<std::int32_t>(body.u32(at + 4))};
    return true;
  });
}

SampleTables readSampleTables(IsoBytes stbl) {
  SampleTables tables;
  BoxWalk walk(stbl);
  IsoBox box;
  while (walk.next(box)) {
    const IsoBytes body = walk.bodyOf(box);
    switch (box.type) {
      case kStszBox: tables.sizesRead = readSampleSizes(body, tables); break;
      case kStz2Box: tables.sizesRead = readCompactSampleSizes(body, tables); break;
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

namespace {

// Steps through a run-length table (stts, ctts) sample by sample, or many
// samples at once.
template <typename Run, typename Value>
class RunCursor {
 public:
  RunCursor(const std::vector<Run>& runs, Value Run::*value) : runs_(runs), value_(value) {
    left_ = runs_.empty() ? 0 : runs_[0].count;
  }
  // The value of the current sample (0 past the table's end).
  Value current() {
    settle();
    return left_ > 0 ? runs_[run_].*value_ : Value{};
  }
  // Passes `n` samples; returns the sum of their values.
  std::int64_t pass(std::uint64_t n) {
    std::int64_t sum = 0;
    while (n > 0) {
      settle();
      if (left_ == 0) break;
      const std::uint64_t step = std::min<std::uint64_t>(n, left_);
      sum += static_cast<std::int64_t>(runs_[run_].*value_) * static_cast<std::int64_t>(step);
      left_ -= static_cast<std::uint32_t>(step);
      n -= step;
    }
    return sum;
  }

 private:
  void settle() {
    while (left_ == 0 && run_ + 1 < runs_.size()) left_ = runs_[++run_].count;
  }
  const std::vector<Run>& runs_;
  Value Run::*value_;
  std::size_t run_ = 0;
  std::uint32_t left_ = 0;
};

}  // namespace

std::vector<TrackSample> samplesOf(const SampleTables& tables, std::uint64_t fileSize, std::uint32_t& stated,
                                   bool joinChunks) {
  std::vector<TrackSample> samples;
  stated = tables.sampleCount;
  if (!tables.sizesRead || !tables.chunkOffsetsRead || !tables.chunksRead || tables.chunks.empty()) return samples;
  const auto sizeOf = [&](std::uint32_t i) { return tables.uniformSize != 0 ? tables.uniformSize : tables.sizes[i]; };

  RunCursor<TimeToSample, std::uint32_t> times(tables.times, &TimeToSample::delta);
  RunCursor<CompositionOffset, std::int32_t> offsets(tables.compositionOffsets, &CompositionOffset::offset);
  std::size_t run = 0;  // the stsc entry of the current chunk
  std::size_t nextSync = 0;
  std::int64_t decodeTime = 0;
  std::uint32_t index = 0;
  const std::uint32_t total = stated;

  for (std::uint32_t chunk = 0; chunk < tables.chunkOffsets.size() && index < total; ++chunk) {
    while (run + 1 < tables.chunks.size() && tables.chunks[run + 1].firstChunk <= chunk + 1) ++run;
    const std::uint64_t start = tables.chunkOffsets[chunk];
    std::uint64_t at = start;
    const std::uint32_t inChunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(tables.chunks[run].samplesPerChunk, total - index));
    std::uint32_t k = 0;
    if (joinChunks) {
      // As many whole samples of the chunk as the file holds, as one.
      TrackSample joined;
      joined.offset = start;
      joined.index = index;
      joined.sync = true;
      joined.decodeTime = joined.presentTime = decodeTime;
      std::uint64_t bytes = 0;
      for (; k < inChunk; ++k) {
        const std::uint32_t size = sizeOf(index + k);
        if (start + bytes + size > fileSize || start + bytes + size < start) break;
        if (tables.uniformSize != 0) {
          // Uniform sizes: the rest of the chunk at once.
          const std::uint64_t fit = std::min<std::uint64_t>(inChunk - k, (fileSize - start - bytes) / size);
          bytes += fit * size;
          k += static_cast<std::uint32_t>(fit);
          break;
        }
        bytes += size;
      }
      const std::int64_t duration = times.pass(k);
      joined.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
      joined.duration = static_cast<std::uint32_t>(std::min<std::int64_t>(duration, UINT32_MAX));
      if (k > 0 && joined.size == bytes) samples.push_back(joined);
      decodeTime += duration;
    }
    for (; !joinChunks && k < inChunk; ++k) {
      const std::uint32_t i = index + k;
      const std::uint32_t size = sizeOf(i);
      if (at + size > fileSize || at + size < at) break;  // cut by the end, or a wrapped offset
      TrackSample sample;
      sample.offset = at;
      sample.size = size;
      sample.index = i;
      while (nextSync < tables.syncSamples.size() && tables.syncSamples[nextSync] < i + 1) ++nextSync;
      sample.sync = !tables.syncRead || (nextSync < tables.syncSamples.size() && tables.syncSamples[nextSync] == i + 1);
      sample.decodeTime = decodeTime;
      sample.presentTime = decodeTime + offsets.current();
      offsets.pass(1);
      sample.duration = times.current();
      decodeTime += times.pass(1);
      at += size;
      samples.push_back(sample);
    }
    // The rest of a chunk the file does not hold: its times pass.
    if (k < inChunk) {
      decodeTime += times.pass(inChunk - k);
      offsets.pass(inChunk - k);
    }
    index += inChunk;
  }
  return samples;
}
