// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/codec_trial.h"

#include <memory>

#include "platform/bgr_rows.h"
#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"

namespace {

// Tries the candidates in order on one keyframe, each with a decoder of its own, and stops at the
// first that decodes it without error. One output log serves all the trials, and the pictures are
// thrown away, since only success counts.
constexpr char kDiscardedOutput[] = "/dev/null";
constexpr std::uint16_t kBitsPerPixel = 24;

bool decodesStrictly(fourcc codec, const std::uint8_t* payload, std::uint32_t length, std::uint32_t width,
                     std::uint32_t height, CodecOutputLog& log) {
  // Declared before the decoder and so destroyed after it: the bracket is still in place while the
  // decoder closes.
  CodecOutputBracket bracket(log);
  Decoder decoder(ICTYPE_VIDEO, codec);
  if (!decoder.open()) return false;
  BITMAPINFOHEADER in{};
  in.biSize = sizeof(BITMAPINFOHEADER);
  in.biWidth = static_cast<std::int32_t>(width);
  in.biHeight = static_cast<std::int32_t>(height);
  in.biPlanes = 1;
  in.biBitCount = kBitsPerPixel;
  in.biCompression = codec;
  in.biSizeImage = length;
  BITMAPINFOHEADER out = in;
  out.biCompression = BI_RGB;
  out.biSizeImage = static_cast<std::uint32_t>(bgrRowStride(width) * height);
  std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[out.biSizeImage]);
  if (decoder.query(in, out) != ICERR_OK || decoder.begin(in, out) != ICERR_OK) return false;
  long result = ICERR_ERROR;
  // Flags of 0 leave out ICDECOMPRESS_TOLERANT; the call must both return true and report ICERR_OK
  // to count.
  const bool returned = decoder.decompressGuarded(0, in, payload, out, picture.get(), result);
  decoder.end();
  return returned && result == ICERR_OK;
}

}  // namespace

fourcc firstCodecDecoding(const std::uint8_t* payload, std::uint32_t length, std::uint32_t width,
                          std::uint32_t height, const fourcc* candidates, std::size_t count) {
  if (payload == nullptr || length == 0 || width == 0 || height == 0) return 0;
  CodecOutputLog log(kDiscardedOutput);
  for (std::size_t i = 0; i < count; ++i) {
    // When several candidates would decode the keyframe, the earlier one wins.
    if (decodesStrictly(candidates[i], payload, length, width, height, log)) return candidates[i];
  }
  return 0;
}
