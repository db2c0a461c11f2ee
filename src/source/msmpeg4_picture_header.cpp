// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/msmpeg4_picture_header.h"

#include <algorithm>

#include "common/codec_table.h"
#include "common/keyframe_rule.h"
#include "source/bit_reader.h"
#include "source/keyframe_rules.h"

namespace {

constexpr unsigned kPictureTypeBits = 2;
constexpr std::uint32_t kIntraPicture = 0;
constexpr unsigned kQuantizerBits = 5;
constexpr unsigned kSliceCodeBits = 5;
// Slice codes count slices from this value up: 0x17 is one slice.
constexpr std::uint32_t kSliceCodeBase = 0x16;
// Macroblocks are 16 x 16 pixels; a picture's last row may be cut.
constexpr std::uint32_t kMacroblockSize = 16;
// An I-picture as the decoders take one: picture type 0, a quantizer (1 to
// 31: every quantizer an encoder may choose) and a slice code of one slice
// or more; delta pictures (type 1) stay delta. The header must lie inside
// the chunk, since an empty chunk is followed by the next chunk's tag.
KeyframeVerdict intraPictureKey(const std::uint8_t* payload, std::uint32_t visible, std::uint32_t declaredSize) {
  Msmpeg4PictureHeader header;
  const bool intra = readMsmpeg4PictureHeader(payload, bytesInChunk(visible, declaredSize), header) && header.intra &&
                     header.quantizer != 0 && header.sliceCode > kSliceCodeBase;
  return intra ? KeyframeVerdict::Keyframe : KeyframeVerdict::NotKeyframe;
}

}  // namespace

const KeyframeRule kMsMpeg4PictureRule = {intraPictureKey};

bool readMsmpeg4PictureHeader(const std::uint8_t* payload, std::size_t length, Msmpeg4PictureHeader& header) {
  BitReader bits(payload, length);
  header = Msmpeg4PictureHeader{};
  header.intra = bits.read(kPictureTypeBits) == kIntraPicture;
  header.quantizer = bits.read(kQuantizerBits);
  if (header.intra) header.sliceCode = bits.read(kSliceCodeBits);
  return bits.ok();
}

// The decoder restarts its predictions at each slice, a whole number of
// macroblock rows. 0 when the payload is no keyframe with a valid header, or
// when its slices would be less than a row high (the decoder then decodes
// no row at all).
std::uint32_t msmpeg4FirstSliceLines(const std::uint8_t* payload, std::size_t length, std::uint32_t pictureHeight) {
  Msmpeg4PictureHeader header;
  if (!readMsmpeg4PictureHeader(payload, length, header) || !header.intra || header.quantizer == 0 ||
      header.sliceCode <= kSliceCodeBase) {
    return 0;
  }
  const std::uint32_t macroblockRows = pictureHeight / kMacroblockSize + (pictureHeight % kMacroblockSize != 0);
  const std::uint32_t sliceRows = macroblockRows / (header.sliceCode - kSliceCodeBase);
  // A picture's last row may be cut: a slice that ends with it ends there.
  return std::min(sliceRows * kMacroblockSize, pictureHeight);
}
