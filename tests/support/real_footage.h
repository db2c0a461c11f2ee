// SPDX-License-Identifier: GPL-2.0-or-later
// Real camera and film footage for tests and benches: the example clips of
// Debian's opencv-doc (scripts/setup.sh installs it).
//   Megamind.avi  film, Xvid 720x528 at 2997/125 fps with AC-3, 11 s
//   vtest.avi     street camera, MS MPEG-4 v3 768x576 at 10 fps, 80 s
//   tree.avi      Cinepak 320x240 at 15 fps, 30 s
// Tests re-encode them with ffmpeg (as a source after `-i`) and damage the
// result, as they do with lavfi footage.
#pragma once

#include <string>

// The path of the example clip `name`, or "" when opencv-doc is missing.
std::string realFootage(const std::string& name);
