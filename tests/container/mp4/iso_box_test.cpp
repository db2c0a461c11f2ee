// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/iso_box.h"

#include <gtest/gtest.h>

#include "support/iso_boxes.h"

namespace {

// Checks box reading from the bottom up: big-endian reads within a span, then one box header, then
// the walk over sibling boxes and the search by path. Damage is reported through state, not
// exceptions: a span remembers a read past its end, a header reader returns false, and a walk ends
// and calls itself unsound.
TEST(IsoBytes, ReadsBigEndianAndFailsPastTheEnd) {
  const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  const IsoBytes span(bytes.data(), bytes.size());
  EXPECT_EQ(span.u16(0), 0x1234u);
  EXPECT_EQ(span.u24(1), 0x345678u);
  EXPECT_EQ(span.u32(1), 0x3456789Au);
  EXPECT_FALSE(span.failed());
  // Four bytes from offset 2 would end at 6, but the span holds 5, so the read gives 0 and marks
  // the span. The next check needs a fresh span to show a failure of its own.
  EXPECT_EQ(span.u32(2), 0u);
  EXPECT_TRUE(span.failed());
  const IsoBytes other(bytes.data(), bytes.size());
  EXPECT_TRUE(other.sub(4, 2).empty());
  EXPECT_TRUE(other.failed());
  EXPECT_TRUE(IsoBytes(bytes.data(), bytes.size()).from(5).empty());
  // An offset near the top of the range does not wrap into the span.
  EXPECT_FALSE(IsoBytes(bytes.data(), bytes.size()).has(~std::size_t{0} - 1, 4));
}

TEST(BoxHeader, SizesAsStated) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t end;  // the parent's end
    bool reads;
    std::uint64_t size, headerSize;
  };
  const Bytes uuid = join({be32(8 + 16 + 4), Bytes{'u', 'u', 'i', 'd'}, Bytes(16, 0xAB), Bytes(4, 0)});
  const Case cases[] = {
      {"32-bit size", box("free", Bytes(8, 0)), 100, true, 16, 8},
      {"64-bit size", largeBox("mdat", Bytes(8, 0)), 100, true, 24, 16},
      {"size 0 runs to the parent's end", join({be32(0), Bytes{'m', 'd', 'a', 't'}}), 100, true, 100, 8},
      {"uuid carries its own type", uuid, 100, true, 28, 24},
      {"size under the header", join({be32(4), Bytes{'f', 'r', 'e', 'e'}}), 100, false, 0, 0},
      {"past the parent's end", box("free", Bytes(8, 0)), 12, false, 0, 0},
      {"64-bit size cut off", join({be32(1), Bytes{'m', 'd', 'a', 't'}, Bytes{0, 0}}), 100, false, 0, 0},
      {"header cut off", Bytes{0, 0, 0}, 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsoBox box;
    // The buffer's length and the parent's end are separate limits. The size 0 case has 8 bytes in
    // the buffer yet gets size 100, since only the header has to be present, not the box's
    // content.
    ASSERT_EQ(readBoxHeader(c.bytes.data(), c.bytes.size(), 0, c.end, box), c.reads);
    if (!c.reads) continue;
    EXPECT_EQ(box.size, c.size);
    EXPECT_EQ(box.headerSize, c.headerSize);
  }
}

TEST(BoxWalk, FindsChildrenAndStopsAtDamage) {
  const Bytes moov = join({box("mvhd", Bytes(20, 1)), box("trak", box("tkhd", Bytes(4, 2))), box("udta", {})});
  const IsoBytes span(moov.data(), moov.size());
  IsoBytes found;
  ASSERT_TRUE(findPath(span, {makeFourcc("trak"), makeFourcc("tkhd")}, found));
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(found.u8(0), 2u);
  EXPECT_FALSE(findChild(span, makeFourcc("mdia"), found));

  // A header that reads as nonsense ends the walk there, unsound.
  Bytes damaged = moov;
  // The mvhd takes 8 + 20 = 28 bytes, so index 31 is the lowest byte of the trak's size. It goes
  // from 20 to 255, while 28 bytes are left.
  damaged[28 + 3] = 0xFF;  // the trak's size now passes the end
  BoxWalk walk(IsoBytes(damaged.data(), damaged.size()));
  IsoBox b;
  ASSERT_TRUE(walk.next(b));
  EXPECT_EQ(b.type, makeFourcc("mvhd"));
  EXPECT_FALSE(walk.next(b));
  EXPECT_FALSE(walk.sound());
}

}  // namespace
