// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/keyframe_check.h"

#include <new>

#include "platform/bgr_rows.h"
#include "platform/codec_output.h"
#include "platform/fault_guard.h"

namespace {

// Sets up one decoder and one output picture for a fixed size, then decodes each payload into that
// same buffer as a run of its own. Only the payload length changes between calls, so a later
// decode writes over the picture that the padding search reads.
constexpr char kDiscardedOutput[] = "/dev/null";
// Bytes past the picture that the colour conversion may store whole vectors
// into, for a width off the 16-pixel grid.
constexpr std::size_t kConverterSlack = 64;

}  // namespace

// A failed allocation leaves the picture null instead of throwing, which makes ready() false. The
// slack is allocated but left out of biSizeImage.
KeyframeCheck::KeyframeCheck(fourcc codec, std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), decoder_(ICTYPE_VIDEO, codec) {
  inFormat_.biSize = sizeof(BITMAPINFOHEADER);
  inFormat_.biWidth = static_cast<std::int32_t>(width);
  inFormat_.biHeight = static_cast<std::int32_t>(height);
  inFormat_.biPlanes = 1;
  inFormat_.biBitCount = 24;
  inFormat_.biCompression = codec;
  outFormat_ = inFormat_;
  outFormat_.biCompression = BI_RGB;
  const std::size_t bytes = bgrRowStride(width) * height;
  outFormat_.biSizeImage = static_cast<std::uint32_t>(bytes);
  // Untouched pages of a large picture cost nothing.
  if (decoder_.open() && width > 0 && height > 0) picture_.reset(new (std::nothrow) std::uint8_t[bytes + kConverterSlack]);
}

bool KeyframeCheck::decodesCleanly(const std::uint8_t* payload, std::size_t length) {
  // The upper bound keeps the length from being cut when stored in the 32-bit biSizeImage.
  if (!ready() || payload == nullptr || length == 0 || length > UINT32_MAX) return false;
  const FaultGuardSpan guard;
  CodecOutputLog log(kDiscardedOutput);
  CodecOutputBracket bracket(log);
  inFormat_.biSizeImage = static_cast<std::uint32_t>(length);
  decoder_.query(inFormat_, outFormat_);
  decoder_.begin(inFormat_, outFormat_);
  // Starts as an error, so only a result the decoder sets to ICERR_OK can pass.
  long result = ICERR_ERROR;
  const bool returned = decoder_.decompressGuarded(0, inFormat_, payload, outFormat_, picture_.get(), result);
  decoder_.end();
  return returned && result == ICERR_OK;
}
