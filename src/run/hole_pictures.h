// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures an H.264 hole took, from what frame_num tells of them: the
// pictures after it count the reference pictures decoded before them, so
// the hole's reference pictures are known exactly; the pictures no other
// refers to are not counted by anything, and are estimated from the bytes
// the reference pictures leave, within the room the stream's runs of them
// leave between reference pictures.
#pragma once

#include <cstdint>

// The mean bytes a stream's pictures take in the file, read from its
// whole chunks, and the sound's bytes beside each frame.
struct PictureShares {
  double reference = 0.0;     // a reference picture that is no refresh
  double unreferenced = 0.0;  // a picture no other refers to
  double refresh = 0.0;       // an IDR picture
  double sound = 0.0;
};

// What frame_num tells of a hole.
struct HoleReferences {
  // The reference pictures it took: when a refresh is among them, those of
  // the refresh's period only (it included), the ones before it unknown.
  std::uint64_t references = 0;
  bool refreshLost = false;
  // The most pictures no other refers to it may have held (no refresh lost).
  std::uint64_t mostUnreferenced = 0;
};

// A hole's last chunk runs on past its end, and a longer chunk does so
// more often: the bytes hold larger pictures than the mean, so the
// fraction of a picture left over counts as one only from this much on.
constexpr double kUnreferencedFraction = 0.6;
// Before a refresh the hole took, what is left is mostly the refresh's
// own bytes (its size varies the most): more is needed.
constexpr double kBeforeRefreshFraction = 0.8;

// The frames of a hole of `bytes` (its sound included).
std::uint64_t picturesInHole(double bytes, const HoleReferences& hole, const PictureShares& shares);
