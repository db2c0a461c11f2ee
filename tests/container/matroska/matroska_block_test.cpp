// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_block.h"

#include <gtest/gtest.h>

#include "support/ebml_builder.h"

namespace {

// Checks readBlock on block bodies built in memory: the header fields, the split of a laced
// payload into frames, and the refusal of bodies whose parts do not add up. Each test builds the
// bytes, passes them through view and reads them into a BlockContents, whose frames are offsets
// and sizes counted from the start of that body.
EbmlBytes view(const Bytes& bytes) { return EbmlBytes(bytes.data(), bytes.size()); }

std::vector<std::size_t> frameSizes(const BlockContents& block) {
  std::vector<std::size_t> sizes;
  for (const BlockFrame& frame : block.frames) sizes.push_back(frame.size);
  return sizes;
}

}  // namespace

TEST(MatroskaBlock, ReadsTheHeaderFields) {
  // Track 300 takes a two-byte number; the timecode is signed.
  const Bytes body = ebml::blockBody(300, -40, kBlockFlagKeyframe | kBlockFlagInvisible | kBlockFlagDiscardable,
                                     {ebml::frameBytes(5, 1)});
  BlockContents block;
  ASSERT_TRUE(readBlock(view(body), BlockKind::Simple, block));
  EXPECT_EQ(block.track, 300u);
  EXPECT_EQ(block.relativeTimecode, -40);
  EXPECT_TRUE(block.keyframeFlag());
  EXPECT_TRUE(block.invisible());
  EXPECT_TRUE(block.discardable());
  ASSERT_EQ(block.frames.size(), 1u);
  EXPECT_EQ(block.frames[0].offset, 5u);  // 2 + 2 + 1
  EXPECT_EQ(block.frames[0].size, 5u);
  // Inside a BlockGroup the keyframe and discardable bits are not in use.
  EXPECT_FALSE(readBlock(view(body), BlockKind::Grouped, block));
}

TEST(MatroskaBlock, SplitsEveryLacingIntoItsFrames) {
  // Sizes across 255 (two Xiph bytes) and shrinking (negative EBML differences).
  const std::vector<Bytes> frames = {ebml::frameBytes(300, 1), ebml::frameBytes(20, 2), ebml::frameBytes(7, 3),
                                     ebml::frameBytes(64, 4)};
  // Xiph lacing writes 300 as 255 + 45; EBML lacing writes 300, then the differences -280 and -13.
  // Neither stores the last size, 64: it is whatever the body has left.
  const std::vector<std::size_t> sizes = {300, 20, 7, 64};
  for (const ebml::Lacing lacing : {ebml::Lacing::Xiph, ebml::Lacing::Ebml}) {
    const Bytes body = ebml::blockBody(1, 0, 0, frames, lacing);
    BlockContents block;
    ASSERT_TRUE(readBlock(view(body), BlockKind::Simple, block)) << int(lacing);
    EXPECT_EQ(frameSizes(block), sizes) << int(lacing);
    // Each frame lies where its bytes are.
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), body.begin() + block.frames[i].offset)) << i;
    }
  }
  // Fixed lacing stores no sizes: 27 payload bytes over a count of 3 give 9 each.
  const Bytes fixed = ebml::blockBody(2, 0, 0, {ebml::frameBytes(9, 1), ebml::frameBytes(9, 2), ebml::frameBytes(9, 3)},
                                      ebml::Lacing::Fixed);
  BlockContents block;
  ASSERT_TRUE(readBlock(view(fixed), BlockKind::Grouped, block));
  EXPECT_EQ(frameSizes(block), (std::vector<std::size_t>{9, 9, 9}));
  EXPECT_EQ(block.frames[0].offset, 5u);  // 1 + 2 + 1 + the count byte
}

TEST(MatroskaBlock, RefusesBodiesThatDoNotTile) {
  const std::vector<Bytes> two = {ebml::frameBytes(10, 1), ebml::frameBytes(10, 2)};
  // 26 bytes: 4 of header, the count, one size byte and two frames of 10. After the cut the first
  // frame's stated 10 bytes use up all the payload.
  Bytes xiphShort = ebml::blockBody(1, 0, 0, two, ebml::Lacing::Xiph);
  xiphShort.resize(xiphShort.size() - 10);  // the last frame gone: the first no longer fits before it
  // One byte less leaves 19 payload bytes, which two equal frames cannot share.
  Bytes fixedUneven = ebml::blockBody(1, 0, 0, two, ebml::Lacing::Fixed);
  fixedUneven.pop_back();
  // Only the middle frames store a difference, so this needs three. Byte 4 is the count, byte 5
  // the first size, byte 6 the difference.
  Bytes ebmlBadDifference = ebml::blockBody(1, 0, 0, {ebml::frameBytes(10, 1), ebml::frameBytes(10, 2),
                                                      ebml::frameBytes(10, 3)},
                                            ebml::Lacing::Ebml);
  ebmlBadDifference[6] = 0x00;  // the difference's first byte: no integer starts with 0
  const Bytes headerOnly = {0x81, 0x00, 0x00, 0x80};
  const Bytes reserved = ebml::blockBody(1, 0, 0x10, {ebml::frameBytes(4, 1)});
  // Byte 5 is the first frame's size. With 0 there, the last frame could still take all 5 payload
  // bytes, so only the empty frame gives cause to refuse.
  Bytes emptyLaced = ebml::blockBody(1, 0, 0, {ebml::frameBytes(1, 1), ebml::frameBytes(4, 2)}, ebml::Lacing::Xiph);
  emptyLaced[5] = 0;  // a first frame of no bytes
  // 0x80 is a well-formed one-byte EBML integer of value 0, so the track number alone is wrong
  // here.
  const Bytes noTrack = {0x80, 0x00, 0x00, 0x80, 0x33};
  const Bytes cases[] = {xiphShort, fixedUneven, ebmlBadDifference, headerOnly, reserved, emptyLaced, noTrack};
  int n = 0;
  for (const Bytes& body : cases) {
    BlockContents block;
    EXPECT_FALSE(readBlock(view(body), BlockKind::Simple, block)) << "case " << n;
    ++n;
  }
}
