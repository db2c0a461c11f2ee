// SPDX-License-Identifier: GPL-2.0-or-later
// Long runs of zero bytes inside a chunk. A download that never got one of
// its pieces has zeros there; when the piece lies inside one large chunk,
// its tags and size survive and only the zeros tell the damage. Compressed
// video and sound hold no such runs by themselves (measured on every codec
// the program knows: a few bytes at most, AC-3 some 40), so a longer run
// marks a chunk as damaged. Motion JPEG, PCM and MPEG audio are exempt:
// black JPEG pictures, silent samples and silent MPEG frames are zeros.
#pragma once

#include <cstdint>

// The longest run of zero bytes a compressed payload may hold.
constexpr std::uint32_t kLongestZeroRun = 256;

// Where the first run of zeros longer than kLongestZeroRun starts in the
// `length` bytes at `data`; `length` when there is none.
std::uint32_t firstLongZeroRun(const std::uint8_t* data, std::uint32_t length);
inline bool holdsLongZeroRun(const std::uint8_t* data, std::uint32_t length) {
  return firstLongZeroRun(data, length) < length;
}
