#include "source/chunk_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "source/byte_codec.h"
#include "source/keyframe_rules.h"

namespace {

constexpr std::uint32_t kStride = kWindowSize - kWindowOverlap;
// The tag, then the size field, then the data.
constexpr std::uint32_t kSizeFieldOffset = 4;
constexpr std::uint32_t kDataOffset = kChunkHeaderSize;

// Byte j of a window, when the window holds it; the window starts at byte
// `base` of `input`.
struct Window {
  const std::uint8_t* bytes;
  std::uint32_t count;
  const InputFile* input = nullptr;
  std::uint64_t base = 0;
  bool has(std::uint32_t at) const { return at < count; }
};

// A keyframe rule at the chunk whose tag is at `at`. Most rules look at
// data bytes 0 to 4, which the window overlap keeps inside the window; a
// rule that needs more than the window holds is given up to
// kKeyframeRuleDepth bytes read apart, which leaves the window as it is.
bool keyframeAt(KeyframeRule rule, const Window& w, std::uint32_t at) {
  const std::uint32_t data = at + kDataOffset;
  if (!w.has(data)) return false;
  const std::uint32_t declared = byteCodec().decode(w.bytes + at + kSizeFieldOffset);
  const KeyframeVerdict verdict = judgeKeyframe(rule, w.bytes + data, w.count - data, declared);
  if (verdict != KeyframeVerdict::NeedsMoreBytes || w.input == nullptr) return verdict == KeyframeVerdict::Keyframe;
  const std::uint32_t wanted = declared < kKeyframeRuleDepth ? declared : kKeyframeRuleDepth;
  const ReadBlock block = w.input->readAt(wanted, static_cast<std::uint32_t>(w.base + data));
  return payloadIsKeyframe(rule, block.bytes.get(), block.count, declared);
}

// Uncompressed-video tags take the first-byte rule whatever the codec.
bool firstByteKey(const Window& w, std::uint32_t at) { return keyframeAt(KeyframeRule::FirstByte, w, at); }

// The driver hands the scanner a codec of the table, the writer the fourcc
// a preview of it carries; anything else is judged by the first-byte rule.
KeyframeRule keyframeRuleFor(fourcc codec) {
  const CodecInfo* info = findCodec(codec);
  if (info == nullptr) info = findCodecByPreviewCode(codec);
  return info != nullptr ? info->keyframeRule : KeyframeRule::FirstByte;
}

bool isIndexTag(const Window& w, std::uint32_t at) {
  return w.has(at + 3) && byteCodec().decode(w.bytes + at) == kTagIndex;
}

bool typeIs(const Window& w, std::uint32_t at, const char* type) {
  return w.bytes[at + 2] == static_cast<std::uint8_t>(type[0]) && w.bytes[at + 3] == static_cast<std::uint8_t>(type[1]);
}

// Stream-0 video tag: "00dc" or "00db".
bool isStreamZeroVideo(const Window& w, std::uint32_t at) {
  return w.has(at + 3) && w.bytes[at] == '0' && w.bytes[at + 1] == '0' &&
         (typeIs(w, at, kTypeCompressed) || typeIs(w, at, kTypeUncompressed));
}

enum class Verdict { KeepScanning, Found, Stop };

// Every recognised tag begins "00", "01" or "id" ("idx1"); positions that
// begin otherwise are never handed to a test. The pair test needs the byte
// after the position, so the last byte of the input is never a candidate
// (no tag fits there anyway).
bool mayStartTag(const std::uint8_t* p) {
  return (p[0] == '0' && (p[1] & 0xFE) == '0') || (p[0] == 'i' && p[1] == 'd');
}

#if defined(__SSE2__)
// Bit k set when position k of the 16 at p may start a tag; reads p[0..16].
unsigned tagCandidates16(const std::uint8_t* p) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('0')),
                                      _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xFE))),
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
ChunkRef scanFrom(const InputFile& input, std::uint32_t from, Test test) {
  const std::uint32_t size = input.size();
  for (std::uint64_t base = from; base < size; base += kStride) {
    std::uint32_t count = 0;
    const std::uint8_t* bytes = input.viewAt(static_cast<std::uint32_t>(base), kWindowSize, count);
    if (bytes == nullptr) break;
    const Window w{bytes, count, &input, base};
    const std::uint32_t positions = count < kStride ? count : kStride;
    ChunkRef result = kNotFound;
    auto decided = [&](std::uint32_t j) {
      switch (test(w, j)) {
        case Verdict::Found:
          result = static_cast<ChunkRef>(base + j + 4);
          return true;
        case Verdict::Stop:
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

bool isKeyframeData(fourcc codec, const std::uint8_t* data, std::uint32_t available, std::uint32_t declaredSize) {
  return payloadIsKeyframe(keyframeRuleFor(codec), data, available, declaredSize);
}

ChunkRef ChunkScanner::findNthKeyframe(std::int32_t n) const {
  if (n < 1) return kNotFound;
  const KeyframeRule rule = keyframeRuleFor(codec_);
  std::int32_t remaining = n;
  return scanFrom(input_, dataStart_, [&](const Window& w, std::uint32_t at) {
    if (isIndexTag(w, at)) return Verdict::Stop;
    if (isStreamZeroVideo(w, at) && keyframeAt(rule, w, at) && --remaining == 0) return Verdict::Found;
    return Verdict::KeepScanning;
  });
}

ChunkRef ChunkScanner::findNextKeyframe(std::uint32_t from) const {
  const KeyframeRule rule = keyframeRuleFor(codec_);
  return scanFrom(input_, from, [&](const Window& w, std::uint32_t at) {
    if (isIndexTag(w, at)) return Verdict::Stop;
    if (isStreamZeroVideo(w, at) && keyframeAt(rule, w, at)) return Verdict::Found;
    return Verdict::KeepScanning;
  });
}

ChunkRef ChunkScanner::findNextChunk(std::uint32_t from, ChunkKind& kind) const {
  const KeyframeRule rule = keyframeRuleFor(codec_);
  return scanFrom(input_, from, [&](const Window& w, std::uint32_t at) {
    if (!w.has(at + 3)) return Verdict::KeepScanning;
    if (isIndexTag(w, at)) {
      kind = ChunkKind::IndexReached;
      return Verdict::Found;
    }
    if (w.bytes[at] != '0' || (w.bytes[at + 1] != '0' && w.bytes[at + 1] != '1')) return Verdict::KeepScanning;
    if (typeIs(w, at, kTypeCompressed)) {
      kind = keyframeAt(rule, w, at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(w, at, kTypeUncompressed)) {
      kind = firstByteKey(w, at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(w, at, kTypeAudio)) {
      kind = ChunkKind::Audio;
    } else if (typeIs(w, at, kTypePalette)) {
      kind = ChunkKind::PaletteChange;
    } else {
      return Verdict::KeepScanning;
    }
    return Verdict::Found;
  });
}

ChunkBody ChunkScanner::readChunk(ChunkRef ref, ChunkRef nextRef) const {
  ChunkBody body;
  body.span = nextRef - ref - kChunkHeaderSize;  // modulo 2^32: huge when nextRef is kNotFound
  if (body.span < kMaxChunkSpan) {
    // The size field sits right before the data; both lie inside the file
    // whenever the next tag does.
    std::uint32_t sizeCount = 0;
    const std::uint8_t* size = input_.viewAt(ref, 4, sizeCount);
    if (sizeCount == 4) {
      body.declaredSize = byteCodec().decode(size);
      // The scan that found the next tag has usually just read the data:
      // it is used where it lies rather than copied.
      body.data = input_.bufferedBytes(ref + 4, body.span);
      if (body.data == nullptr) {
        ReadBlock block = input_.readAt(body.span, ref + 4);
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
