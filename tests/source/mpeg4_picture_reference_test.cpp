// SPDX-License-Identifier: GPL-2.0-or-later
// What the MPEG-4 syntax tells of the pictures other pictures refer to: a
// chunk's first VOP, and a B-VOP packed last behind the picture decoded
// ahead of it.
#include <gtest/gtest.h>

#include "common/stream_syntax.h"
#include "support/chunk_fixture.h"

namespace {

// A VOP start code and its coding type (I 0, P 1, B 2) in the top bits,
// then a few bytes of picture data.
Bytes vop(std::uint8_t codingType) { return {0x00, 0x00, 0x01, 0xB6, static_cast<std::uint8_t>(codingType << 6 | 0x10), 0x55, 0x66}; }

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Mpeg4PictureReference, FirstVopAndPackedTail) {
  const Bytes group = {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x20};
  struct Case {
    const char* name;
    Bytes payload;
    bool unreferenced;
    std::size_t beforeTail;
  } const cases[] = {
      {"B", vop(2), true, 0},
      {"P", vop(1), false, 0},
      {"I after a group header", joined({group, vop(0)}), false, 0},
      {"P with a B packed behind", joined({vop(1), vop(2)}), false, 7},
      {"I with a B packed behind, after a group header", joined({group, vop(0), vop(2)}), false, 14},
      {"B then P", joined({vop(2), vop(1)}), true, 0},
      {"no VOP", group, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kMpeg4Syntax.unreferenced(c.payload.data(), c.payload.size()), c.unreferenced) << c.name;
    EXPECT_EQ(kMpeg4Syntax.beforeUnreferencedTail(c.payload.data(), c.payload.size()), c.beforeTail) << c.name;
  }
}

}  // namespace
