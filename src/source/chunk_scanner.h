// SPDX-License-Identifier: GPL-2.0-or-later
// Finds movie chunks by their tags in the raw bytes of the input and judges
// whether a found chunk's declared size fits the distance to the next tag.
#pragma once

#include <cstdint>
#include <memory>

#include "common/fourcc.h"
#include "source/chunk_tags.h"
#include "source/input_file.h"
#include "source/keyframe_rules.h"

// The declared size may fall short of the span by at most 3 bytes.
constexpr std::uint32_t kSizeTolerance = 4;
// Spans of this many bytes or more are never read.
constexpr std::uint32_t kMaxChunkSpan = 5000000;

// A found chunk as read between its tag and the next found tag.
struct ChunkBody {
  std::uint32_t span = 0;          // bytes from the data start to the next tag
  std::uint32_t declaredSize = 0;  // the chunk's own size field; 0 when not read
  // `span` bytes, null when too large. They lie in the input's read buffer
  // when it holds them all, valid until the next access to the input;
  // otherwise in `owned`.
  const std::uint8_t* data = nullptr;
  std::unique_ptr<std::uint8_t[]> owned;
  bool sizeFits = false;           // declaredSize is span, span-1, span-2 or span-3
};

// Scans an opened input. The driver hands it the input, the codec, whose row
// of the codec table chooses the keyframe rule, the offset where data
// begins and the numbers of the video and audio streams it keeps.
class ChunkScanner {
 public:
  ChunkScanner(const InputFile& input, fourcc codec, std::uint64_t dataStart, StreamNumbers streams = {})
      : input_(input), codec_(codec), dataStart_(dataStart), streams_(streams) {}

  // The n-th keyframe (from 1) at or after the data start; an "idx1" before
  // it ends the count, unless an "AVIX" segment follows the index. `seen`,
  // when given, is set to the keyframes counted (n when found).
  ChunkRef findNthKeyframe(std::int32_t n, std::int32_t* seen = nullptr) const;
  // The first keyframe whose tag is at or after `from`, unless "idx1" comes
  // first (and no "AVIX" segment follows it).
  ChunkRef findNextKeyframe(std::uint64_t from) const;
  // The first recognised tag at or after `from`; `kind` is set only when found.
  ChunkRef findNextByTag(std::uint64_t from, ChunkKind& kind) const;
  // The chunk that follows the one of `kind` at `current` in the movie list:
  // the recognised tag that stands where its declared size ends (with its
  // pad byte, or within the size test's slack), else the first tag found
  // after it. A list or segment header is stepped into; JUNK, an
  // "ix##" index and an "idx1" before a segment are stepped over by their
  // declared size when a recognised tag stands right after it.
  ChunkRef findNextBySize(ChunkRef current, ChunkKind kind, ChunkKind& nextKind) const;
  // Reads the chunk at `ref` up to the tag at `nextRef`. Without a next tag
  // (kNotFound) the chunk is read to the end of the file, and is whole when
  // its declared size, with its pad byte or without, ends there.
  ChunkBody readChunk(ChunkRef ref, ChunkRef nextRef) const;

 private:
  bool classify(const std::uint8_t* tag, std::uint32_t available, std::uint64_t tagOffset, ChunkKind& kind) const;
  ChunkRef chunkExactlyAt(std::uint64_t tagOffset, ChunkKind& kind) const;
  ChunkRef chunkAtEnd(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const;
  ChunkRef chunkWithinSlack(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const;
  std::uint64_t segmentAfterIndex(ChunkRef index) const;
  template <typename OnKeyframe>
  ChunkRef scanKeyframes(std::uint64_t from, OnKeyframe onKeyframe) const;

  const InputFile& input_;
  fourcc codec_;
  std::uint64_t dataStart_;
  StreamNumbers streams_;
};

