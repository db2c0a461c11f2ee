// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/ebml_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/ebml_builder.h"

namespace {

// Tests the reading of EBML from the bottom up: integers, IDs and typed bodies at an offset in a
// byte span, then the walk over an element's children, then a single element header. Reads that do
// not fit the span must fail without a value. The child walk also has to tell a clean end from a
// broken one, which next() alone cannot show.
EbmlBytes view(const Bytes& bytes) { return EbmlBytes(bytes.data(), bytes.size()); }

}  // namespace

TEST(EbmlBytes, ReadsVariableLengthIntegersOfEveryLengthAndTheirUnknownMarks) {
  struct Case {
    Bytes bytes;
    std::uint64_t value;
    std::size_t length;
    bool allOnes;
  };
  // The leading zero bits of the first byte give the length, and the marker bit after them is not
  // part of the value: 0x40 0x02 is two bytes long with value 2. Longer forms of a number are
  // valid too, as 256 in three and in eight bytes shows. When all value bits are ones, the value
  // is still returned along with the mark.
  const Case cases[] = {
      {{0x81}, 1, 1, false},
      {{0xFE}, 126, 1, false},
      {{0xFF}, 127, 1, true},
      {{0x40, 0x02}, 2, 2, false},
      {{0x7F, 0xFF}, 0x3FFF, 2, true},
      {{0x20, 0x01, 0x00}, 256, 3, false},
      {{0x10, 0x00, 0x00, 0x80}, 128, 4, false},
      {{0x08, 0x01, 0x02, 0x03, 0x04}, 0x01020304, 5, false},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFF, 8, true},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 256, 8, false},
  };
  for (const Case& c : cases) {
    const Vint vint = view(c.bytes).vintAt(0);
    EXPECT_EQ(vint.value, c.value) << int(c.bytes[0]);
    EXPECT_EQ(vint.length, c.length) << int(c.bytes[0]);
    EXPECT_EQ(vint.allOnes, c.allOnes) << int(c.bytes[0]);
  }
  // A first byte of 0 would be longer than eight bytes; a cut one does not read.
  EXPECT_FALSE(view({0x00, 0x81}).vintAt(0).valid());
  // The first byte 0x20 announces three bytes, but only two are there.
  EXPECT_FALSE(view({0x20, 0x01}).vintAt(0).valid());
  EXPECT_FALSE(view({0x81}).vintAt(1).valid());
}

TEST(EbmlBytes, IdsKeepTheirMarkerAndAreAtMostFourBytes) {
  EXPECT_EQ(view({0x1A, 0x45, 0xDF, 0xA3}).idAt(0).value, 0x1A45DFA3u);
  EXPECT_EQ(view({0xA3}).idAt(0).value, 0xA3u);
  // As a plain integer these bytes would lose the marker and read as 0x0282.
  EXPECT_EQ(view({0x42, 0x82}).idAt(0).value, 0x4282u);
  EXPECT_FALSE(view({0x08, 0x01, 0x02, 0x03, 0x04}).idAt(0).valid());  // five bytes
  EXPECT_FALSE(view({0xFF}).idAt(0).valid());                          // reserved: all ones
  EXPECT_FALSE(view({0x80}).idAt(0).valid());                          // reserved: all zeros
}

TEST(EbmlBytes, ReadsElementBodiesAndNothingPastTheSpan) {
  // Offsets 0 and 2 hold two-byte integers, offset 4 the float 1.0, and offset 8 the text with two
  // zero bytes of padding. The span is 14 bytes long, so two bytes at 13 run past it.
  const Bytes bytes = {0x01, 0x02, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00, 'w', 'e', 'b', 'm', 0x00, 0x00};
  const EbmlBytes span = view(bytes);
  EXPECT_EQ(span.unsignedAt(0, 2), 0x0102u);
  // An empty body is valid and reads as 0, unlike a body that does not fit.
  EXPECT_EQ(span.unsignedAt(0, 0), 0u);
  EXPECT_EQ(span.signedAt(2, 2), -2);
  EXPECT_EQ(span.signedAt(0, 2), 0x0102);
  EXPECT_EQ(span.signedAt(2, 1), -1);
  EXPECT_EQ(span.floatAt(4, 4), 1.0);
  EXPECT_EQ(span.floatAt(0, 0), 0.0);
  EXPECT_FALSE(span.floatAt(4, 3));  // neither 4 nor 8 bytes
  EXPECT_EQ(span.stringAt(8, 6), "webm");  // zero padding dropped
  // Nine bytes would fit in this span but not in a 64-bit integer.
  EXPECT_FALSE(span.unsignedAt(0, 9));
  EXPECT_FALSE(span.unsignedAt(13, 2));
  EXPECT_FALSE(span.stringAt(10, 5));
  EXPECT_FALSE(span.sub(12, 3));
  EXPECT_EQ(span.sub(12, 2)->size(), 2u);

  Bytes eight(8);
  // 25 / 3 has no exact binary form, so its low bytes are not zero and a wrong byte order or a
  // narrowing to float would change the result.
  const double value = 25.0 / 3.0;
  std::memcpy(eight.data(), &value, 8);
  std::reverse(eight.begin(), eight.end());  // big-endian, as written
  EXPECT_EQ(view(eight).floatAt(0, 8), value);
}

TEST(EbmlBytes, ChildWalkStopsBrokenAtAChildPastItsParent) {
  const Bytes sound = ebml::join({ebml::uintElement(0xD7, 1), ebml::stringElement(0x86, "A_OPUS")});
  EbmlChildren whole(view(sound));
  ASSERT_TRUE(whole.next());
  const std::optional<EbmlElement> codec = whole.next();
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->id, 0x86u);
  EXPECT_EQ(whole.bodyOf(*codec).stringAt(0, 6), "A_OPUS");
  // next() returns nothing both at the end and at a broken child, so broken() has to be asked to
  // tell them apart.
  EXPECT_FALSE(whole.next());
  EXPECT_FALSE(whole.broken());

  Bytes cut = sound;
  // The string element still states 6 bytes but has 5 left. The child before it is intact and must
  // still be returned.
  cut.pop_back();
  EbmlChildren broken(view(cut));
  ASSERT_TRUE(broken.next());
  EXPECT_FALSE(broken.next());
  EXPECT_TRUE(broken.broken());

  // An unknown size inside a parent of known size is no child either.
  const Bytes unknown = ebml::join({ebml::id(0xE0), ebml::unknownSize(), ebml::uintElement(0xB0, 320)});
  EbmlChildren open(view(unknown));
  EXPECT_FALSE(open.next());
  EXPECT_TRUE(open.broken());
}

TEST(EbmlBytes, ElementHeaderGivesBodyAndEndInTheCallersCoordinates) {
  // Two bytes come first, then a 4-byte ID and a 4-byte size. Read at 2 with a base of 1000, the
  // element starts at 1002, its body at 1010, and it ends at 1010 + 300 = 1310. Only 10 body bytes
  // are present, so a header must be readable without its whole body.
  const Bytes bytes = ebml::join({Bytes{0, 0}, ebml::id(0x1F43B675), ebml::size(300, 4), Bytes(10, 1)});
  const std::optional<EbmlElement> cluster = readElementHeader(view(bytes), 2, 1000);
  ASSERT_TRUE(cluster);
  EXPECT_EQ(cluster->id, 0x1F43B675u);
  EXPECT_EQ(cluster->offset, 1002u);
  EXPECT_EQ(cluster->headerSize, 8u);
  EXPECT_EQ(cluster->bodyOffset(), 1010u);
  EXPECT_EQ(cluster->end(), 1310u);
  const Bytes open = ebml::join({ebml::id(0x18538067), ebml::unknownSize(8)});
  EXPECT_TRUE(readElementHeader(view(open), 0)->sizeUnknown);
  // The size byte 0x00 is no valid integer start, so there is no element even though the ID reads
  // well.
  EXPECT_FALSE(readElementHeader(view({0x1F, 0x43, 0xB6, 0x75, 0x00}), 0));
}
