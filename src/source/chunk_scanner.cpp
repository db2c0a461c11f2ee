#include "source/chunk_scanner.h"

#include <cstring>

#include "source/byte_codec.h"
#include "source/input_file.h"

namespace {

struct CodecKeyframeRule {
  fourcc codec;
  KeyframeRule rule;
};

constexpr CodecKeyframeRule kKeyframeRules[] = {
    {kCodecDiv3, KeyframeRule::FirstByte},
    {kCodecDiv4, KeyframeRule::FirstByte},
    {kCodecMp42, KeyframeRule::FirstByte},
    {kCodecDivx, KeyframeRule::Mpeg4StartCode},
};

constexpr std::uint8_t kFirstByteKeyMin = 1;
constexpr std::uint8_t kFirstByteKeyMax = 15;
constexpr std::uint8_t kStartCodeByte2 = 0x01;
constexpr std::uint8_t kStartCodeByte3 = 0x00;

constexpr std::uint32_t kStride = kWindowSize - kWindowOverlap;
// A test at a position looks at most at the bytes up to position + 11: the
// tag, the size field and data bytes 0 to 3.
constexpr std::uint32_t kDataOffset = kChunkHeaderSize;

// Byte j of a window, when the window holds it.
struct Window {
  const std::uint8_t* bytes;
  std::uint32_t count;
  bool has(std::uint32_t at) const { return at < count; }
};

bool firstByteKey(const Window& w, std::uint32_t at) {
  const std::uint32_t data = at + kDataOffset;
  return w.has(data) && w.bytes[data] >= kFirstByteKeyMin && w.bytes[data] <= kFirstByteKeyMax;
}

bool startCodeKey(const Window& w, std::uint32_t at) {
  const std::uint32_t data = at + kDataOffset;
  return w.has(data + 3) && w.bytes[data + 2] == kStartCodeByte2 && w.bytes[data + 3] == kStartCodeByte3;
}

bool codecKey(KeyframeRule rule, const Window& w, std::uint32_t at) {
  return rule == KeyframeRule::Mpeg4StartCode ? startCodeKey(w, at) : firstByteKey(w, at);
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

enum class Verdict { Pass, Found, Stop };

// Runs `test` at every offset from `from` to the end of the input, in
// increasing order, through overlapping windows. Only positions whose first
// byte is '0' or 'i' can start a recognised tag, so the windows are searched
// for those bytes rather than tested at every offset.
template <typename Test>
ChunkRef scanFrom(std::uint32_t from, Test test) {
  const std::uint32_t size = inputSize();
  for (std::uint64_t base = from; base < size; base += kStride) {
    std::uint32_t count = 0;
    const std::uint8_t* bytes = viewAt(static_cast<std::uint32_t>(base), kWindowSize, count);
    if (bytes == nullptr) break;
    const Window w{bytes, count};
    const std::uint32_t positions = count < kStride ? count : kStride;
    // The next '0' and the next 'i' at or after the current position, each
    // searched again only once it has been tested.
    const std::uint8_t* end = bytes + positions;
    auto find = [end](const std::uint8_t* from_, int c) {
      return from_ < end ? static_cast<const std::uint8_t*>(std::memchr(from_, c, end - from_)) : nullptr;
    };
    const std::uint8_t* zero = find(bytes, '0');
    const std::uint8_t* letter = find(bytes, 'i');
    while (zero != nullptr || letter != nullptr) {
      const std::uint8_t* next = zero == nullptr ? letter : (letter == nullptr || zero < letter ? zero : letter);
      const std::uint32_t j = static_cast<std::uint32_t>(next - bytes);
      switch (test(w, j)) {
        case Verdict::Found:
          return static_cast<ChunkRef>(base + j + 4);
        case Verdict::Stop:
          return kNotFound;
        case Verdict::Pass:
          break;
      }
      if (next == zero) zero = find(next + 1, '0');
      if (next == letter) letter = find(next + 1, 'i');
    }
  }
  return kNotFound;
}

}  // namespace

KeyframeRule keyframeRuleFor(fourcc codec) {
  for (const auto& entry : kKeyframeRules) {
    if (entry.codec == codec) return entry.rule;
  }
  return KeyframeRule::FirstByte;
}

ChunkRef ChunkScanner::findNthKeyframe(std::int32_t n) const {
  if (n < 1) return kNotFound;
  const KeyframeRule rule = keyframeRuleFor(codec_);
  std::int32_t remaining = n;
  return scanFrom(dataStart_, [&](const Window& w, std::uint32_t at) {
    if (isIndexTag(w, at)) return Verdict::Stop;
    if (isStreamZeroVideo(w, at) && codecKey(rule, w, at) && --remaining == 0) return Verdict::Found;
    return Verdict::Pass;
  });
}

ChunkRef ChunkScanner::findNextKeyframe(std::uint32_t from) const {
  const KeyframeRule rule = keyframeRuleFor(codec_);
  return scanFrom(from, [&](const Window& w, std::uint32_t at) {
    if (isIndexTag(w, at)) return Verdict::Stop;
    if (isStreamZeroVideo(w, at) && codecKey(rule, w, at)) return Verdict::Found;
    return Verdict::Pass;
  });
}

ChunkRef ChunkScanner::findNextChunk(std::uint32_t from, ChunkKind& kind) const {
  const KeyframeRule rule = keyframeRuleFor(codec_);
  return scanFrom(from, [&](const Window& w, std::uint32_t at) {
    if (!w.has(at + 3)) return Verdict::Pass;
    if (isIndexTag(w, at)) {
      kind = ChunkKind::IndexReached;
      return Verdict::Found;
    }
    if (w.bytes[at] != '0' || (w.bytes[at + 1] != '0' && w.bytes[at + 1] != '1')) return Verdict::Pass;
    if (typeIs(w, at, kTypeCompressed)) {
      kind = codecKey(rule, w, at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(w, at, kTypeUncompressed)) {
      // Uncompressed-video tags take the first-byte rule whatever the codec.
      kind = firstByteKey(w, at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(w, at, kTypeAudio)) {
      kind = ChunkKind::Audio;
    } else if (typeIs(w, at, kTypePalette)) {
      kind = ChunkKind::PaletteChange;
    } else {
      return Verdict::Pass;
    }
    return Verdict::Found;
  });
}

ChunkBody ChunkScanner::readChunk(ChunkRef ref, ChunkRef nextRef) const {
  ChunkBody body;
  body.span = nextRef - ref - kChunkHeaderSize;  // modulo 2^32: huge when nextRef is kNotFound
  if (body.span < kMaxChunkSpan) {
    ReadBlock block = readAt(body.span, ref + 4);
    // The size field sits right before the data; both lie inside the file
    // whenever the next tag does.
    const ReadBlock size = readAt(4, ref);
    if (size.count == 4 && block.count == body.span) {
      body.declaredSize = byteCodec().decode(size.bytes.get());
      body.data = std::move(block.bytes);
    }
  }
  body.sound = body.data != nullptr && body.declaredSize <= body.span && body.span - body.declaredSize < kSizeTolerance;
  return body;
}
