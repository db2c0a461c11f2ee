// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/chunk_framing.h"

// Walks a chunk frame by frame from its first byte; a misfit, a cut last frame or an empty chunk
// clears whole_ for good and leaves mostFrames_ alone.
void ChunkFraming::examine(const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t at = 0;
  std::uint32_t frames = 0;
  while (at < length) {
    AudioFrame frame;
    if (syntax_->read(data + at, length - at, false, frame) != FrameRead::Frame || frame.bytes == 0 ||
        frame.bytes > length - at) {
      whole_ = false;
      return;
    }
    at += frame.bytes;
    ++frames;
  }
  if (frames == 0) whole_ = false;
  if (frames > mostFrames_) mostFrames_ = frames;
}
