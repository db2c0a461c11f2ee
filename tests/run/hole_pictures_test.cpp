// SPDX-License-Identifier: GPL-2.0-or-later
// An H.264 hole's frames: the reference pictures frame_num tells, and the
// others the bytes they leave hold, within the room the runs leave.
#include "run/hole_pictures.h"

#include <gtest/gtest.h>

namespace {

// Reference pictures of 1200 bytes, others of 700, refreshes of 5000, and
// 700 bytes of sound a frame.
constexpr PictureShares kShares{1200, 700, 5000, 700};
constexpr double kReference = 1200 + 700, kUnreferenced = 700 + 700, kRefresh = 5000 + 700;

struct HoleCase {
  const char* name;
  double bytes;
  HoleReferences hole;
  std::uint64_t frames;
};

TEST(HolePictures, ReferencesToldAndTheOthersFromTheBytes) {
  const HoleCase cases[] = {
      {"two references, one other", 2 * kReference + kUnreferenced, {2, false, 4}, 3},
      {"one reference, two others", kReference + 2 * kUnreferenced, {1, false, 4}, 3},
      {"others only", 2 * kUnreferenced, {0, false, 2}, 2},
      // A third of another picture's bytes is a larger reference picture.
      {"a fraction short of one more", kReference + kUnreferenced / 3, {1, false, 4}, 1},
      {"half of one more", 2 * kReference + kUnreferenced / 2, {2, false, 4}, 2},
      {"most of one more", 2 * kReference + kUnreferenced * 2 / 3, {2, false, 4}, 3},
      // The runs leave room for one other picture only.
      {"bounded by the runs", kReference + 4 * kUnreferenced, {1, false, 1}, 2},
      {"no room at all", kReference + 3 * kUnreferenced, {1, false, 0}, 1},
      // Fewer bytes than the references take: they were smaller, not fewer.
      {"references larger than the bytes", kReference, {3, false, 4}, 3},
      // A refresh lost, with the reference picture after it and one of the
      // period before.
      {"refresh and one before it", kRefresh + kReference + (kReference + kUnreferenced) / 2, {2, true, 0}, 3},
      {"refresh alone", kRefresh + (kReference + kUnreferenced) / 2 * 3 / 4, {1, true, 0}, 1},
  };
  for (const HoleCase& c : cases) EXPECT_EQ(picturesInHole(c.bytes, c.hole, kShares), c.frames) << c.name;
}

}  // namespace
