// SPDX-License-Identifier: GPL-2.0-or-later
// The MPEG-4 header readers over arbitrary payload bytes: the VOL parse and
// the keyframe rules never read outside the bytes they are given, and a VOL
// that parses from the first bytes of a payload parses the same from all of
// them (the reader only moves forward, so more bytes cannot change it); so
// does the test of whether the payload states its size to the decoder. The
// same holds for the picture (VOP) time read, at the clock of the VOL found
// or at one taken from the prefix.
//
// Input: a 2-byte prefix, a cut length (little-endian), then the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/codec_table.h"
#include "fuzz_support.h"
#include "source/keyframe_rules.h"
#include "source/mpeg4_vol_header.h"
#include "source/mpeg4_vop_header.h"

namespace {

constexpr std::size_t kPrefix = 2;
constexpr std::size_t kRuleBytes = 5;

bool sameVol(const Mpeg4VolHeader& a, const Mpeg4VolHeader& b) {
  return a.objectTypeIndication == b.objectTypeIndication && a.verid == b.verid &&
         a.aspectRatioInfo == b.aspectRatioInfo && a.parWidth == b.parWidth && a.parHeight == b.parHeight &&
         a.lowDelay == b.lowDelay && a.shape == b.shape && a.timeIncrementResolution == b.timeIncrementResolution &&
         a.fixedVopRate == b.fixedVopRate && a.fixedVopTimeIncrement == b.fixedVopTimeIncrement &&
         a.width == b.width && a.height == b.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, kPrefix);
  // Copies of exactly the given length, so that any read past them is caught.
  const std::size_t size = split.size;
  const std::size_t cut = (split.prefix[0] | split.prefix[1] << 8) % (size + 1);
  std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size + 1]);
  std::unique_ptr<std::uint8_t[]> prefix(new std::uint8_t[cut + 1]);
  std::memcpy(whole.get(), split.file, size);
  std::memcpy(prefix.get(), split.file, cut);

  Mpeg4VolHeader fromPrefix;
  Mpeg4VolHeader fromWhole;
  const bool prefixParses = findMpeg4VolHeader(prefix.get(), cut, fromPrefix);
  const bool wholeParses = findMpeg4VolHeader(whole.get(), size, fromWhole);
  if (prefixParses) FUZZ_CHECK(wholeParses && sameVol(fromPrefix, fromWhole));
  if (wholeParses) {
    FUZZ_CHECK(fromWhole.width != 0 && fromWhole.height != 0 && fromWhole.timeIncrementResolution != 0);
    FUZZ_CHECK(fromWhole.shape == kVolShapeRectangular);
  }
  // A VOL that reads states the size to the decoder, and a statement in
  // the first bytes stands with all of them.
  const bool wholeStatesSize = mpeg4HeadersStateSize(whole.get(), size);
  if (wholeParses) FUZZ_CHECK(wholeStatesSize);
  if (mpeg4HeadersStateSize(prefix.get(), cut)) FUZZ_CHECK(wholeStatesSize);

  const std::uint32_t resolution =
      wholeParses ? fromWhole.timeIncrementResolution : (split.prefix[0] << 8 | split.prefix[1]);
  Mpeg4VopTime vopFromPrefix;
  Mpeg4VopTime vopFromWhole;
  const bool vopInPrefix = findMpeg4VopTime(prefix.get(), cut, resolution, vopFromPrefix);
  const bool vopInWhole = findMpeg4VopTime(whole.get(), size, resolution, vopFromWhole);
  if (vopInPrefix) {
    FUZZ_CHECK(vopInWhole && vopFromPrefix.increment == vopFromWhole.increment &&
               vopFromPrefix.moduloSeconds == vopFromWhole.moduloSeconds &&
               vopFromPrefix.afterGroup == vopFromWhole.afterGroup);
  }
  if (vopInWhole) {
    FUZZ_CHECK(vopFromWhole.increment < resolution && vopFromWhole.moduloSeconds <= kMaxModuloSeconds);
  }

  // The rules of the MPEG-4 family judge at most the first five bytes, and
  // the MPEG-4 headers rule no more of them than the declared size covers.
  // A rule that looks deeper, given fewer bytes than the chunk has, either
  // asks for more or judges as it would with all of them.
  const auto key = [](const KeyframeRule& rule, const std::uint8_t* bytes, std::size_t visible, std::size_t declared) {
    return payloadIsKeyframe(rule, bytes, static_cast<std::uint32_t>(visible), static_cast<std::uint32_t>(declared));
  };
  for (const CodecInfo& row : kCodecTable) {
    const auto s32 = static_cast<std::uint32_t>(size);
    const KeyframeVerdict judged = judgeKeyframe(*row.keyframeRule, whole.get(), s32, s32);
    FUZZ_CHECK(judged != KeyframeVerdict::NeedsMoreBytes);
    const KeyframeVerdict early = judgeKeyframe(*row.keyframeRule, prefix.get(), static_cast<std::uint32_t>(cut), s32);
    if (early != KeyframeVerdict::NeedsMoreBytes && (cut >= kRuleBytes || row.keyframeRule == &kH264SlicesRule)) {
      FUZZ_CHECK(early == judged);
    }
  }
  FUZZ_CHECK(key(kMpeg4HeadersRule, whole.get(), size, cut) ==
             key(kMpeg4HeadersRule, prefix.get(), cut, size));
  return 0;
}
