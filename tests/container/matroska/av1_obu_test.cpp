// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "container/matroska/av1_obu.h"
#include "support/bit_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSequenceHeader = 1;
constexpr std::uint8_t kFrame = 6;
constexpr std::uint8_t kPadding = 15;

// An OBU with its size field: header byte, leb128 size, body.
Bytes obu(std::uint8_t type, const Bytes& body, bool extension = false) {
  Bytes out = {static_cast<std::uint8_t>(type << 3 | (extension ? 0x04 : 0) | 0x02)};
  if (extension) out.push_back(0x00);
  std::size_t size = body.size();
  do {
    out.push_back(static_cast<std::uint8_t>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
    size >>= 7;
  } while (size != 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A sequence header of one operating point, `timing` with timing info and
// a decoder model, stating width x height.
Bytes sequenceHeaderBody(std::uint32_t width, std::uint32_t height, bool timing) {
  BitWriter w;
  w.put(0, 3).put(0, 1).put(0, 1);  // profile 0, not a still picture, full header
  w.put(timing ? 1 : 0, 1);
  if (timing) {
    w.put(1, 32).put(25, 32).put(0, 1);       // display tick, time scale, no equal interval
    w.put(1, 1).put(9, 5).put(1, 32).put(4, 5).put(4, 5);  // decoder model: delays of 10 bits
  }
  w.put(0, 1);                // no initial display delay
  w.put(0, 5);                // one operating point
  w.put(0, 12).put(8, 5).put(1, 1);  // idc, level 4.0 with its tier
  if (timing) w.put(1, 1).put(100, 10).put(200, 10).put(0, 1);  // the point's decoder model
  w.put(15, 4).put(15, 4);    // 16-bit width and height fields
  w.put(width - 1, 16).put(height - 1, 16);
  w.put(0x5A, 8);             // fields after the size
  return w.bytes();
}

}  // namespace

TEST(Av1Obu, TemporalUnitsTold) {
  const Bytes frame = obu(kFrame, Bytes(40, 0x33));
  const Bytes sequence = obu(kSequenceHeader, sequenceHeaderBody(640, 360, false));
  Bytes key = sequence;
  key.insert(key.end(), frame.begin(), frame.end());
  Bytes withPadding = frame;
  const Bytes padding = obu(kPadding, Bytes(3, 0));
  withPadding.insert(withPadding.end(), padding.begin(), padding.end());
  Bytes cut = key;
  cut.pop_back();
  Bytes trailing = frame;
  trailing.push_back(0x00);
  Bytes noSize = frame;
  noSize[0] &= static_cast<std::uint8_t>(~0x02);
  Bytes forbidden = frame;
  forbidden[0] |= 0x80;
  struct Case {
    const char* name;
    Bytes bytes;
    bool keyframe;
    bool read;
  };
  const Case cases[] = {
      {"keyframe with its sequence header", key, true, true},
      {"delta frame", frame, false, true},
      {"frame and padding", withPadding, false, true},
      {"extension byte", obu(kFrame, Bytes(8, 0x11), true), false, true},
      {"keyframe without a sequence header", frame, true, false},
      {"cut", cut, true, false},
      {"a byte past the last unit", trailing, false, false},
      {"no size field", noSize, false, false},
      {"forbidden bit", forbidden, false, false},
      {"reserved type", obu(9, Bytes(4, 0)), false, false},
      {"VP9 frame marker", {0x82, 0x49, 0x83, 0x42, 0x00}, false, false},
      {"H.264 length", {0x00, 0x00, 0x00, 0x02, 0x65, 0x88}, false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    Av1Keyframe stated;
    EXPECT_EQ(readAv1Frame(c.bytes.data(), c.bytes.size(), c.keyframe, stated), c.read) << c.name;
  }
}

TEST(Av1Obu, SequenceHeaderStatesSizeAndIsKept) {
  for (const bool timing : {false, true}) {
    SCOPED_TRACE(timing);
    const Bytes sequence = obu(kSequenceHeader, sequenceHeaderBody(1280, 720, timing));
    Bytes key = sequence;
    const Bytes frame = obu(kFrame, Bytes(200, 0x44));
    key.insert(key.end(), frame.begin(), frame.end());
    Av1Keyframe stated;
    ASSERT_TRUE(readAv1Frame(key.data(), key.size(), true, stated));
    EXPECT_EQ(stated.width, 1280u);
    EXPECT_EQ(stated.height, 720u);
    EXPECT_EQ(stated.sequenceHeader, sequence);
  }
}
