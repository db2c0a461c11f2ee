// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/chunk_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_codec.h"
#include "common/codec_table.h"
#include "common/riff_tags.h"
#include "source/keyframe_rules.h"

namespace {

constexpr std::uint32_t kStride = kWindowSize - kWindowOverlap;
// The tag, then the size field, then the data.
constexpr std::uint32_t kSizeFieldOffset = 4;
constexpr std::uint32_t kDataOffset = kChunkHeaderSize;
// The span of a chunk whose end is not known (no next tag), or whose next
// tag lies more than 32 bits of bytes away: never read.
constexpr std::uint32_t kUnknownSpan = 0xFFFFFFFFu;

// The bytes of one window of the scan, which starts at byte `base` of the
// input.
struct Window {
  const std::uint8_t* bytes;
  std::uint32_t count;
  std::uint64_t base;
};

// A keyframe rule at the chunk whose tag is at `tag` (file offset
// `tagOffset`), with `available` bytes from the tag on. Most rules look at
// data bytes 0 to 4, which the window overlap keeps inside the window; a
// rule that needs more than that is given up to kKeyframeRuleDepth bytes
// read apart, which leaves the window as it is.
bool keyframeAt(const KeyframeRule& rule, const std::uint8_t* tag, std::uint32_t available, const InputFile& input,
                std::uint64_t tagOffset) {
  if (available <= kDataOffset) return false;
  const std::uint32_t declared = byteCodec().decode(tag + kSizeFieldOffset);
  const KeyframeVerdict verdict = judgeKeyframe(rule, tag + kDataOffset, available - kDataOffset, declared);
  if (verdict != KeyframeVerdict::NeedsMoreBytes) return verdict == KeyframeVerdict::Keyframe;
  const std::uint32_t wanted = declared < kKeyframeRuleDepth ? declared : kKeyframeRuleDepth;
  const ReadBlock block = input.readAt(tagOffset + kDataOffset, wanted);
  return payloadIsKeyframe(rule, block.bytes.get(), block.count, declared);
}

// The driver hands the scanner a codec of the table, the writer the fourcc
// a preview of it carries; anything else is judged by the first-byte rule.
const CodecInfo* codecRowFor(fourcc codec) {
  const CodecInfo* info = findCodec(codec);
  return info != nullptr ? info : findCodecByPreviewCode(codec);
}

const KeyframeRule& keyframeRuleFor(fourcc codec) {
  const CodecInfo* info = codecRowFor(codec);
  return info != nullptr ? *info->keyframeRule : kFirstByteRule;
}

// The rule for "##db" chunks of the video stream.
const KeyframeRule& uncompressedRuleFor(fourcc codec) {
  const CodecInfo* info = codecRowFor(codec);
  return info == nullptr || info->uncompressedByFirstByte ? kFirstByteRule : *info->keyframeRule;
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
std::uint32_t digitValue(std::uint8_t c) { return static_cast<std::uint32_t>(c - '0'); }

bool typeIs(const std::uint8_t* tag, const char* type) {
  return tag[2] == static_cast<std::uint8_t>(type[0]) && tag[3] == static_cast<std::uint8_t>(type[1]);
}

bool isMovieType(const std::uint8_t* tag) {
  return typeIs(tag, kTypeCompressed) || typeIs(tag, kTypeUncompressed) || typeIs(tag, kTypeAudio) ||
         typeIs(tag, kTypePalette) || typeIs(tag, kTypeText);
}

std::uint32_t streamOf(const std::uint8_t* tag) { return digitValue(tag[0]) * 10 + digitValue(tag[1]); }

// The video tag of stream `stream` with `available` bytes from the tag on.
bool isVideoTag(const std::uint8_t* tag, std::uint32_t available, std::uint32_t stream) {
  return available >= 4 && isDigit(tag[0]) && isDigit(tag[1]) && streamOf(tag) == stream &&
         (typeIs(tag, kTypeCompressed) || typeIs(tag, kTypeUncompressed));
}

// An index is whole 16-byte entries: "idx1" with any other size (when the
// size is there to read) is compressed data that happens to hold the letters.
constexpr std::uint32_t kIndexEntryBytes = 16;

bool isIndexTag(const std::uint8_t* tag, std::uint32_t available) {
  if (available < 4 || byteCodec().decode(tag) != kTagIndex) return false;
  return available < kChunkHeaderSize || byteCodec().decode(tag + kSizeFieldOffset) % kIndexEntryBytes == 0;
}

// Tags of other streams and of "ix##" indexes come in many numbers: they
// are taken for chunks only when their size field is one a chunk could
// have, so that compressed data that happens to hold such letters is not
// cut short by them.
bool plausibleSize(const std::uint8_t* tag, std::uint32_t available) {
  return available >= kChunkHeaderSize && byteCodec().decode(tag + kSizeFieldOffset) < kMaxChunkSpan;
}

// JUNK, an "ix##" index, LIST "rec " or "movi", RIFF "AVIX": the movie
// list's own structure, which ends the chunk before it.
bool isStructureTag(const std::uint8_t* tag, std::uint32_t available) {
  if (available < 4) return false;
  const fourcc code = byteCodec().decode(tag);
  if (code == kTagJunk) return true;
  if (tag[0] == static_cast<std::uint8_t>(kIndexChunkPrefix[0]) &&
      tag[1] == static_cast<std::uint8_t>(kIndexChunkPrefix[1])) {
    return isDigit(tag[2]) && isDigit(tag[3]) && plausibleSize(tag, available);
  }
  if (available < kListHeaderSize) return false;
  const fourcc type = byteCodec().decode(tag + kListTypeOffset);
  return (code == kTagList && (type == kListRecord || type == kListMovie)) ||
         (code == kRiffTag && type == kFormExtension);
}

// Chunks are padded to an even length.
std::uint64_t paddedEnd(ChunkRef ref, std::uint32_t declared) {
  return ref + 4 + riffPadded(declared);
}

enum class Verdict { KeepScanning, Found };

// Tags found by scanning begin with "0" and a digit (the movie chunks of
// streams 0 to 9) or with "id" ("idx1"); positions that begin otherwise are
// never handed to a test. The pair test needs the byte after the position,
// so the last byte of the input is never a candidate (no tag fits there
// anyway). The movie list's own structure (JUNK, "ix##", LIST, RIFF) is
// looked for only where the chunk before it ends (findNextBySize): its
// tags are not scanned for, so data that happens to hold their letters
// does not cut a chunk short, and the scan tests no more positions than the
// movie tags need.
bool mayStartTag(const std::uint8_t* p) {
  return (p[0] == '0' && isDigit(p[1])) || (p[0] == 'i' && p[1] == 'd');
}

#if defined(__SSE2__)
// Bit k set when position k of the 16 at p may start a tag; reads p[0..16].
// The digit test lets through "0:" to "0?" as well; the tag test sorts them out.
inline unsigned tagCandidates16(const std::uint8_t* p) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('0')),
                                      _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xF0))),
                                                     _mm_set1_epi8('0')));
  const __m128i index = _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('i')), _mm_cmpeq_epi8(next, _mm_set1_epi8('d')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, index)));
}
#endif

// Runs `test` at every offset from `from` to the end of the input, in
// increasing order, through overlapping windows; the first position that
// qualifies decides. Each window's positions are those before the next
// window's start, so every offset is examined exactly once.
template <typename Test>
ChunkRef scanFrom(const InputFile& input, std::uint64_t from, Test test) {
  const std::uint64_t size = input.size();
  for (std::uint64_t base = from; base < size; base += kStride) {
    std::uint32_t count = 0;
    const std::uint8_t* bytes = input.viewAt(base, kWindowSize, count);
    if (bytes == nullptr) break;
    const Window w{bytes, count, base};
    const std::uint32_t positions = count < kStride ? count : kStride;
    ChunkRef result = kNotFound;
    auto decided = [&](std::uint32_t j) {
      switch (test(w, j)) {
        case Verdict::Found:
          result = base + j + 4;
          return true;
        case Verdict::KeepScanning:
          break;
      }
      return false;
    };
    std::uint32_t j = 0;
#if defined(__SSE2__)
    // Candidates are rare in compressed data: test 64 positions at a time
    // and look closer only when one of them may start a tag.
    for (; j + 64 <= positions && j + 65 <= count; j += 64) {
      const unsigned m0 = tagCandidates16(bytes + j);
      const unsigned m1 = tagCandidates16(bytes + j + 16);
      const unsigned m2 = tagCandidates16(bytes + j + 32);
      const unsigned m3 = tagCandidates16(bytes + j + 48);
      if ((m0 | m1 | m2 | m3) == 0) continue;
      std::uint64_t mask = m0 | std::uint64_t{m1} << 16 | std::uint64_t{m2} << 32 | std::uint64_t{m3} << 48;
      for (; mask != 0; mask &= mask - 1) {
        if (decided(j + static_cast<std::uint32_t>(__builtin_ctzll(mask)))) return result;
      }
    }
    for (; j + 16 <= positions && j + 17 <= count; j += 16) {
      for (unsigned mask = tagCandidates16(bytes + j); mask != 0; mask &= mask - 1) {
        if (decided(j + static_cast<std::uint32_t>(__builtin_ctz(mask)))) return result;
      }
    }
#endif
    for (; j < positions; ++j) {
      if (j + 1 < count && mayStartTag(bytes + j) && decided(j)) return result;
    }
  }
  return kNotFound;
}

}  // namespace

// What the tag at `tag` (file offset `tagOffset`, with `available` bytes
// from it on) is, when it is one the movie list may hold.
bool ChunkScanner::classify(const std::uint8_t* tag, std::uint32_t available, std::uint64_t tagOffset,
                            ChunkKind& kind) const {
  if (available < 4) return false;
  if (tag[0] == '0' && isDigit(tag[1])) {
    if (!isMovieType(tag)) return false;
    const std::uint32_t stream = streamOf(tag);
    const bool video = streams_.isVideo(stream);
    if (video && typeIs(tag, kTypeCompressed)) {
      kind = keyframeAt(keyframeRuleFor(codec_), tag, available, input_, tagOffset) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (video && typeIs(tag, kTypeUncompressed)) {
      kind = keyframeAt(uncompressedRuleFor(codec_), tag, available, input_, tagOffset) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (video && typeIs(tag, kTypePalette)) {
      kind = ChunkKind::PaletteChange;
    } else if (streams_.isAudio(stream) && typeIs(tag, kTypeAudio)) {
      kind = ChunkKind::Audio;
    } else if (plausibleSize(tag, available)) {
      kind = ChunkKind::Boundary;  // a stream the run does not keep
    } else {
      return false;
    }
    return true;
  }
  if (isIndexTag(tag, available)) {
    kind = ChunkKind::IndexReached;
    return true;
  }
  if (isStructureTag(tag, available)) {
    kind = ChunkKind::Boundary;
    return true;
  }
  return false;
}

// The tag offset of the RIFF "AVIX" segment header that stands right after
// the index whose size field is at `index`, or kNotFound.
std::uint64_t ChunkScanner::segmentAfterIndex(ChunkRef index) const {
  std::uint32_t count = 0;
  const std::uint8_t* size = input_.viewAt(index, 4, count);
  if (count != 4) return kNotFound;
  const std::uint64_t segment = paddedEnd(index, byteCodec().decode(size));
  if (segment + kListHeaderSize > input_.size()) return kNotFound;
  const std::uint8_t* header = input_.viewAt(segment, kListHeaderSize, count);
  if (count != kListHeaderSize || byteCodec().decode(header) != kRiffTag ||
      byteCodec().decode(header + kListTypeOffset) != kFormExtension) {
    return kNotFound;
  }
  return segment;
}

// The scan of the keyframe searches: video tags of the video stream whose
// keyframe rule passes are handed to `onKeyframe`, which says whether the
// search ends there. An "idx1" ends the search unless an "AVIX" segment
// follows it, where the search goes on.
template <typename OnKeyframe>
ChunkRef ChunkScanner::scanKeyframes(std::uint64_t from, OnKeyframe onKeyframe) const {
  const KeyframeRule& rule = keyframeRuleFor(codec_);
  for (std::uint64_t start = from;;) {
    bool atIndex = false;
    const ChunkRef ref = scanFrom(input_, start, [&](const Window& w, std::uint32_t at) {
      const std::uint8_t* tag = w.bytes + at;
      const std::uint32_t available = w.count - at;
      if (isIndexTag(tag, available)) {
        atIndex = true;
        return Verdict::Found;
      }
      if (isVideoTag(tag, available, streams_.video) && keyframeAt(rule, tag, available, input_, w.base + at) && onKeyframe()) {
        return Verdict::Found;
      }
      return Verdict::KeepScanning;
    });
    if (!atIndex) return ref;
    start = segmentAfterIndex(ref);
    if (start == kNotFound) return kNotFound;
  }
}

ChunkRef ChunkScanner::findNthKeyframe(std::int32_t n, std::int32_t* seen) const {
  if (seen != nullptr) *seen = 0;
  if (n < 1) return kNotFound;
  std::int32_t remaining = n;
  const ChunkRef ref = scanKeyframes(dataStart_, [&] { return --remaining == 0; });
  if (seen != nullptr) *seen = n - remaining;
  return ref;
}

ChunkRef ChunkScanner::findNextKeyframe(std::uint64_t from) const {
  return scanKeyframes(from, [] { return true; });
}

ChunkRef ChunkScanner::findNextByTag(std::uint64_t from, ChunkKind& kind) const {
  ChunkKind found = kind;
  const ChunkRef ref = scanFrom(input_, from, [&](const Window& w, std::uint32_t at) {
    return classify(w.bytes + at, w.count - at, w.base + at, found) ? Verdict::Found : Verdict::KeepScanning;
  });
  if (ref == kNotFound) return kNotFound;
  // An index that an OpenDML segment follows does not end the movie.
  if (found == ChunkKind::IndexReached && segmentAfterIndex(ref) != kNotFound) found = ChunkKind::Boundary;
  kind = found;
  return ref;
}

// The chunk whose tag stands exactly at `tagOffset`, or kNotFound.
ChunkRef ChunkScanner::chunkExactlyAt(std::uint64_t tagOffset, ChunkKind& kind) const {
  std::uint32_t count = 0;
  const std::uint8_t* tag = input_.viewAt(tagOffset, kWindowOverlap, count);
  ChunkKind found = kind;
  if (tag == nullptr || !classify(tag, count, tagOffset, found)) return kNotFound;
  const ChunkRef ref = tagOffset + 4;
  if (found == ChunkKind::IndexReached && segmentAfterIndex(ref) != kNotFound) found = ChunkKind::Boundary;
  kind = found;
  return ref;
}

// The chunk whose tag stands right after `declared` bytes of data at `ref`,
// with the pad byte or without, or kNotFound.
ChunkRef ChunkScanner::chunkAtEnd(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const {
  const std::uint64_t end = paddedEnd(ref, declared);
  for (const std::uint64_t next : {end, end - riffPadByte(declared)}) {
    if (next + 4 > input_.size()) continue;
    const ChunkRef found = chunkExactlyAt(next, kind);
    if (found != kNotFound) return found;
  }
  return kNotFound;
}

// The chunk whose tag stands where `declared` bytes of data at `ref` end,
// with the pad byte, without it, or up to kSizeTolerance - 1 bytes further
// (the slack the size test allows), or kNotFound.
ChunkRef ChunkScanner::chunkWithinSlack(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const {
  const ChunkRef padded = chunkAtEnd(ref, declared, kind);
  if (padded != kNotFound) return padded;
  const std::uint64_t end = ref + 4 + declared;
  for (std::uint32_t extra = 1; extra < kSizeTolerance; ++extra) {
    const std::uint64_t next = end + extra;
    if (next == paddedEnd(ref, declared) || next + 4 > input_.size()) continue;
    const ChunkRef found = chunkExactlyAt(next, kind);
    if (found != kNotFound) return found;
  }
  return kNotFound;
}

ChunkRef ChunkScanner::findNextBySize(ChunkRef current, ChunkKind kind, ChunkKind& nextKind) const {
  std::uint32_t count = 0;
  const std::uint8_t* header = input_.viewAt(current - 4, kListHeaderSize, count);
  if (count < kChunkHeaderSize) return findNextByTag(current + 1, nextKind);
  const fourcc code = byteCodec().decode(header);
  const std::uint32_t declared = byteCodec().decode(header + 4);
  if (kind == ChunkKind::Boundary && (code == kTagList || code == kRiffTag)) {
    // Into the list: its first chunk, found where it starts or by the scan.
    const std::uint64_t first = current - 4 + kListHeaderSize;
    const ChunkRef ref = chunkExactlyAt(first, nextKind);
    return ref != kNotFound ? ref : findNextByTag(first, nextKind);
  }
  const bool holdsNoChunk = code == kTagJunk || code == kTagIndex ||
                            (header[0] == static_cast<std::uint8_t>(kIndexChunkPrefix[0]) &&
                             header[1] == static_cast<std::uint8_t>(kIndexChunkPrefix[1]));
  if (kind == ChunkKind::Boundary && holdsNoChunk) {
    // JUNK, "ix##" and an index before a segment hold no chunk of their own:
    // their declared size leads to the next tag when it is sound.
    const ChunkRef ref = chunkAtEnd(current, declared, nextKind);
    if (ref != kNotFound) return ref;
    if (paddedEnd(current, declared) == input_.size()) return kNotFound;
    return findNextByTag(current + 1, nextKind);
  }
  // A chunk whose declared size reaches a recognised tag is whole, whatever
  // tag-like bytes its payload holds: the walk goes on from that tag. The
  // scan is for chunks whose size does not land on one (a cut, a hole, a
  // damaged size field).
  ChunkKind endKind = nextKind;
  const ChunkRef atEnd = chunkWithinSlack(current, declared, endKind);
  if (atEnd != kNotFound) {
    nextKind = endKind;
    return atEnd;
  }
  // The last chunk, whole to the end of the input, has none after it.
  const std::uint64_t end = current + 4 + declared;
  if (end == input_.size() || paddedEnd(current, declared) == input_.size()) return kNotFound;
  // Else its span ends at the first tag after it.
  return findNextByTag(current + 1, nextKind);
}

ChunkBody ChunkScanner::readChunk(ChunkRef ref, ChunkRef nextRef) const {
  ChunkBody body;
  // Without a next tag the span is unknown: as large as a span can be, so
  // that it is never read unless the chunk ends the file.
  const std::uint64_t span = nextRef == kNotFound ? kNotFound : nextRef - ref - kChunkHeaderSize;
  body.span = span > kUnknownSpan ? kUnknownSpan : static_cast<std::uint32_t>(span);
  if (nextRef == kNotFound && ref + 4 <= input_.size()) {
    // The last chunk of the file: whole when its declared size, with or
    // without its pad byte, ends where the file does.
    std::uint32_t count = 0;
    const std::uint8_t* size = input_.viewAt(ref, 4, count);
    const std::uint64_t rest = input_.size() - (ref + 4);
    if (count == 4) {
      const std::uint32_t declared = byteCodec().decode(size);
      if (declared == rest || (std::uint64_t{declared} + 1 == rest && riffPadByte(declared) != 0)) {
        body.span = static_cast<std::uint32_t>(rest);
      }
    }
  }
  if (body.span < kMaxChunkSpan) {
    // The size field sits right before the data; both lie inside the file
    // whenever the next tag does, or the last chunk ends the file.
    std::uint32_t sizeCount = 0;
    const std::uint8_t* size = input_.viewAt(ref, 4, sizeCount);
    if (sizeCount == 4) {
      body.declaredSize = byteCodec().decode(size);
      // The scan that found the next tag has usually just read the data:
      // it is used where it lies rather than copied.
      body.data = input_.bufferedBytes(ref + 4, body.span);
      if (body.data == nullptr) {
        ReadBlock block = input_.readAt(ref + 4, body.span);
        if (block.count == body.span) {
          body.owned = std::move(block.bytes);
          body.data = body.owned.get();
        } else {
          body.declaredSize = 0;
        }
      }
    }
  }
  body.sizeFits = body.data != nullptr && body.declaredSize <= body.span && body.span - body.declaredSize < kSizeTolerance;
  return body;
}
