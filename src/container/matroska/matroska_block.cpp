// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_block.h"

namespace {

// Flag bits a Block inside a BlockGroup leaves unused: the SimpleBlock's
// keyframe, reserved and discardable bits.
constexpr std::uint8_t kGroupedUnusedFlags = kBlockFlagKeyframe | kBlockFlagReserved | kBlockFlagDiscardable;
// A lace holds at most 256 frames: its count less one fills a byte.
constexpr std::size_t kLaceCountSize = 1;

// The sizes of all frames of a lace but the last, read from `at` on; `at`
// then points past them.
bool readLaceSizes(const EbmlBytes& body, std::uint8_t lacing, std::size_t frames, std::size_t& at,
                   std::vector<std::size_t>& sizes) {
  if (lacing == kLacingXiph) {
    for (std::size_t i = 0; i + 1 < frames; ++i) {
      std::size_t size = 0;
      std::uint8_t byte = kXiphLaceContinues;
      while (byte == kXiphLaceContinues) {
        if (!body.has(at, 1)) return false;
        byte = body.byteAt(at++);
        size += byte;
      }
      sizes.push_back(size);
    }
    return true;
  }
  if (lacing == kLacingEbml) {
    const Vint first = body.vintAt(at);
    if (!first.valid() || first.allOnes) return false;
    at += first.length;
    std::int64_t size = static_cast<std::int64_t>(first.value);
    if (frames > 1) sizes.push_back(static_cast<std::size_t>(size));
    for (std::size_t i = 1; i + 1 < frames; ++i) {
      std::size_t length = 0;
      const std::optional<std::int64_t> difference = body.signedVintAt(at, length);
      if (!difference) return false;
      at += length;
      size += *difference;
      if (size < 0 || static_cast<std::uint64_t>(size) > body.size()) return false;
      sizes.push_back(static_cast<std::size_t>(size));
    }
    return true;
  }
  return true;  // fixed lacing: no sizes stated
}

}  // namespace

bool readBlock(const EbmlBytes& body, BlockKind kind, BlockContents& block) {
  block = BlockContents{};
  const Vint track = body.vintAt(0);
  if (!track.valid() || track.allOnes || track.value == 0) return false;
  std::size_t at = track.length;
  const std::optional<std::int64_t> timecode = body.signedAt(at, kBlockTimecodeSize);
  if (!timecode || !body.has(at + kBlockTimecodeSize, kBlockFlagsSize)) return false;
  at += kBlockTimecodeSize;
  block.track = track.value;
  block.relativeTimecode = static_cast<std::int16_t>(*timecode);
  block.flags = body.byteAt(at++);
  const std::uint8_t unused = kind == BlockKind::Simple ? kBlockFlagReserved : kGroupedUnusedFlags;
  if ((block.flags & unused) != 0) return false;

  std::size_t frames = 1;
  if (block.lacing() != kLacingNone) {
    if (!body.has(at, kLaceCountSize)) return false;
    frames = std::size_t{body.byteAt(at)} + 1;
    at += kLaceCountSize;
  }
  std::vector<std::size_t> sizes;
  if (!readLaceSizes(body, block.lacing(), frames, at, sizes)) return false;
  if (at >= body.size()) return false;
  std::size_t rest = body.size() - at;
  if (block.lacing() == kLacingFixed) {
    if (rest % frames != 0) return false;
    sizes.assign(frames - 1, rest / frames);
  }
  for (const std::size_t size : sizes) {
    if (size == 0 || size >= rest) return false;  // the last frame needs a byte too
    block.frames.push_back(BlockFrame{at, size});
    at += size;
    rest -= size;
  }
  block.frames.push_back(BlockFrame{at, rest});
  return true;
}
