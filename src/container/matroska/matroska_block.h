// SPDX-License-Identifier: GPL-2.0-or-later
// A Block's body (the body of a SimpleBlock, or of a Block inside a
// BlockGroup): the track number as a variable-length integer, a 16-bit
// signed timecode relative to the Cluster's, a flags byte, and the frames,
// one or several laced together. Lacing puts the frame count less one in a
// byte, then the sizes of all frames but the last: Xiph lacing as runs of
// 255 ended by a smaller byte, EBML lacing as a first size then signed
// differences, fixed lacing not at all (the frames share the rest evenly).
#pragma once

#include <cstdint>
#include <vector>

#include "container/matroska/ebml_bytes.h"

constexpr std::size_t kBlockTimecodeSize = 2;
constexpr std::size_t kBlockFlagsSize = 1;
// SimpleBlock flags. A Block inside a BlockGroup uses the invisible and
// lacing bits only; its keyframes are the groups without a ReferenceBlock.
constexpr std::uint8_t kBlockFlagKeyframe = 0x80;
constexpr std::uint8_t kBlockFlagReserved = 0x70;
constexpr std::uint8_t kBlockFlagInvisible = 0x08;
constexpr std::uint8_t kBlockFlagLacing = 0x06;
constexpr std::uint8_t kBlockFlagDiscardable = 0x01;
constexpr std::uint8_t kLacingNone = 0x00;
constexpr std::uint8_t kLacingXiph = 0x02;
constexpr std::uint8_t kLacingFixed = 0x04;
constexpr std::uint8_t kLacingEbml = 0x06;
constexpr std::uint8_t kXiphLaceContinues = 0xFF;

// Which of the two block elements a body belongs to: they differ in which
// flag bits are in use.
enum class BlockKind { Simple, Grouped };

// A frame of a block: where its bytes lie in the block's body.
struct BlockFrame {
  std::size_t offset = 0;
  std::size_t size = 0;
};

struct BlockContents {
  std::uint64_t track = 0;
  std::int16_t relativeTimecode = 0;
  std::uint8_t flags = 0;
  std::vector<BlockFrame> frames;

  bool keyframeFlag() const { return (flags & kBlockFlagKeyframe) != 0; }
  bool invisible() const { return (flags & kBlockFlagInvisible) != 0; }
  bool discardable() const { return (flags & kBlockFlagDiscardable) != 0; }
  std::uint8_t lacing() const { return flags & kBlockFlagLacing; }
};

// Reads a block body whole: its header, and its frames, which must tile the
// rest of the body exactly, each of at least one byte. False when it does
// not read, or a flag bit reserved for `kind` is set.
bool readBlock(const EbmlBytes& body, BlockKind kind, BlockContents& block);
