// SPDX-License-Identifier: GPL-2.0-or-later
// The chunk searches and readChunk over arbitrary file bytes, compared with
// byte-at-a-time searches that know nothing of windows.
//
// Input: an 18-byte prefix of parameters, then the file.
//   [0] codec   [1] n of the n-th keyframe   [2..5] search start
//   [6..9] data start   [10..17] a ChunkRef pair handed to readChunk as is
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"

namespace {

constexpr std::size_t kPrefix = 18;

MemoryFile* input = nullptr;

bool tagInsideFile(ChunkRef ref, std::uint32_t size) {
  return ref >= 4 && std::uint64_t{ref} - 4 + 4 <= size;
}

bool isVideoTag(const std::uint8_t* file, ChunkRef ref) {
  const fourcc tag = le32(file + ref - 4);
  return tag == kTagVideoCompressed || tag == kTagVideoUncompressed;
}

// What readChunk must give for any pair of refs: data only for a span under
// the bound that lies wholly inside the file, equal to the file's bytes, and
// `sizeFits` exactly when the declared size fits the span.
void checkBody(const std::uint8_t* file, std::uint32_t size, ChunkRef ref, ChunkRef nextRef, const ChunkBody& body,
               bool mustHoldData) {
  // Without a next tag, a chunk whose declared size ends the file is read to its end.
  bool whole = false;
  const std::uint32_t lastSpan = ReferenceScan{file, size, 0}.lastChunkSpan(ref, whole);
  // Without a next tag the span is unknown, all ones, unless the chunk ends
  // the file; so is a span past 32 bits (a next tag before the data wraps).
  const std::uint64_t between = nextRef - ref - kChunkHeaderSize;
  const std::uint32_t span = nextRef == kNotFound ? (whole ? lastSpan : 0xFFFFFFFFu)
                             : between > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(between);
  FUZZ_CHECK(body.span == span);
  if (body.data != nullptr) {
    FUZZ_CHECK(span < kMaxChunkSpan);
    FUZZ_CHECK(std::uint64_t{ref} + 4 + span <= size);
    FUZZ_CHECK(body.declaredSize == le32(file + ref));
    FUZZ_CHECK(std::memcmp(body.data, file + ref + 4, span) == 0);
  } else {
    FUZZ_CHECK(!mustHoldData);
  }
  const bool fits = body.data != nullptr && body.declaredSize <= span && span - body.declaredSize < kSizeTolerance;
  FUZZ_CHECK(body.sizeFits == fits);
  if (body.sizeFits) FUZZ_CHECK(body.data != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("scanner-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, kPrefix);
  const std::uint8_t* prefix = split.prefix.data();
  const std::uint8_t* file = split.file;
  const std::uint32_t size = split.size;
  const fourcc codec = codecFromByte(prefix[0]);
  const std::int32_t n = 1 + prefix[1] % 8;
  const std::uint32_t from = le32(prefix + 2) % (size + 16);
  const std::uint32_t dataStart = le32(prefix + 6) % (size + 1);
  const std::uint32_t anyRef = le32(prefix + 10) % (size + 16);
  const std::uint32_t anyNext = le32(prefix + 14) % (size + 64);

  const InputFile opened = openMemoryInput(*input, file, size);
  const ChunkScanner scanner(opened, codec, dataStart);
  const ReferenceScan reference{file, size, codec};

  const ChunkRef nth = scanner.findNthKeyframe(n);
  FUZZ_CHECK(nth == reference.nthKeyframe(dataStart, n));
  if (nth != kNotFound) {
    FUZZ_CHECK(tagInsideFile(nth, size) && nth - 4 >= dataStart && isVideoTag(file, nth));
  }

  const ChunkRef key = scanner.findNextKeyframe(from);
  FUZZ_CHECK(key == reference.nextKeyframe(from));
  if (key != kNotFound) FUZZ_CHECK(tagInsideFile(key, size) && key - 4 >= from && isVideoTag(file, key));

  ChunkKind kind = ChunkKind::PaletteChange;
  ChunkKind expectedKind = ChunkKind::PaletteChange;
  const ChunkRef next = scanner.findNextByTag(from, kind);
  FUZZ_CHECK(next == reference.nextChunk(from, expectedKind));
  if (next != kNotFound) FUZZ_CHECK(tagInsideFile(next, size) && next - 4 >= from && kind == expectedKind);

  // Every chunk from the data start on, the way the copy loop walks them.
  ChunkKind currentKind = ChunkKind::Keyframe;
  ChunkRef current = scanner.findNextByTag(dataStart, currentKind);
  while (current != kNotFound) {
    ChunkKind nextKind = ChunkKind::Keyframe;
    ChunkKind expectedNextKind = ChunkKind::Keyframe;
    const ChunkRef following = scanner.findNextByTag(current + 1, nextKind);
    FUZZ_CHECK(following == reference.nextChunk(current + 1, expectedNextKind));
    if (following != kNotFound) FUZZ_CHECK(following > current && tagInsideFile(following, size) && nextKind == expectedNextKind);
    const ChunkBody body = scanner.readChunk(current, following);
    const std::uint32_t span = following - current - kChunkHeaderSize;
    checkBody(file, size, current, following, body, following != kNotFound && span < kMaxChunkSpan);
    // The step the copy loop takes, structure where a chunk ends included.
    ChunkKind afterKind = currentKind;
    ChunkKind expectedAfterKind = currentKind;
    const ChunkRef after = scanner.findNextBySize(current, currentKind, afterKind);
    FUZZ_CHECK(after == reference.chunkAfter(current, currentKind, expectedAfterKind));
    if (after != kNotFound) FUZZ_CHECK(after > current && afterKind == expectedAfterKind);
    current = following;
    currentKind = nextKind;
  }

  // readChunk does not trust its arguments to be sensible either.
  checkBody(file, size, anyRef, anyNext, scanner.readChunk(anyRef, anyNext), false);
  return 0;
}
