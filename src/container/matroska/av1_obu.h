// SPDX-License-Identifier: GPL-2.0-or-later
// AV1 temporal units as Matroska blocks carry them: open bitstream units
// (OBUs), each with its size field, tiling the block. Enough to tell the
// codec of a track whose entry was lost, and, from the sequence header a
// keyframe carries in band, the picture size and the configuration a
// preview's track states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Av1Keyframe {
  std::uint32_t width = 0;  // the sequence's largest picture
  std::uint32_t height = 0;
  std::vector<std::uint8_t> sequenceHeader;  // the whole OBU, its header first
};

// Whether the bytes are a chain of OBUs of defined types, each with a
// size, ending exactly at the block's end. A keyframe must hold a sequence
// header that reads; it fills `stated`.
bool readAv1Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, Av1Keyframe& stated);
