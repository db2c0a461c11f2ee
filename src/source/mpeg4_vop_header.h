// SPDX-License-Identifier: GPL-2.0-or-later
// The time fields at the start of an MPEG-4 Visual picture (video object
// plane, VOP) header: when the picture is shown, in whole seconds past the
// time base and ticks of the layer's clock into the second.
#pragma once

#include <cstddef>
#include <cstdint>

// modulo_time_base counts one bit per second; a real stream never moves on
// by more than this between pictures.
constexpr std::uint32_t kMaxModuloSeconds = 60;

struct Mpeg4VopTime {
  std::uint8_t codingType = 0;      // vop_coding_type: 0 I, 1 P, 2 B, 3 S
  std::uint32_t moduloSeconds = 0;  // modulo_time_base
  std::uint32_t increment = 0;      // vop_time_increment, below the resolution
  bool afterGroup = false;          // a group-of-VOP header (a new time base) came first
  bool coded = true;  // vop_coded: 0 for a placeholder that repeats the picture before it
};

// Parses the VOP whose start code (00 00 01 B6) opens `bytes`, with the
// `resolution` of its layer. False when the bytes end first, a marker bit
// is 0, the seconds run past kMaxModuloSeconds or the increment is not
// below the resolution; `vop` is then left as it was, and `afterGroup` is
// never touched.
bool parseMpeg4VopTime(const std::uint8_t* bytes, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop);

// Looks through a video chunk's headers for its first VOP and parses it;
// notes whether a group-of-VOP header came before it. False when there is
// none, or it does not parse.
bool findMpeg4VopTime(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop);

// The last VOP of a video chunk: in a chunk that packs a picture decoded
// ahead with the B-picture shown before it, the one shown in the chunk's
// place. False when there is none, or it does not parse.
bool findLastMpeg4VopTime(const std::uint8_t* payload, std::size_t length, std::uint32_t resolution, Mpeg4VopTime& vop);
