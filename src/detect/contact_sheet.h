// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet of a preview: up to 16 of its keyframes, decoded through
// the decompressor installed for the codec as a player would decode them,
// each scaled to 240 pixels wide, tiled four to a row in preview order on a
// dark ground that also shows through a 4-pixel gutter around every tile. A
// keyframe that does not decode leaves its tile dark. The sheet is a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/fourcc.h"

constexpr int kSheetTileWidth = 240;
// Tiles of tall, narrow pictures are squeezed to this height, so that a sheet
// costs a few megabytes whatever the picture.
constexpr int kSheetMaxTileHeight = 480;
constexpr int kSheetColumns = 4;
constexpr int kSheetGutter = 4;
constexpr std::size_t kSheetMaxTiles = 16;
// The grey level of the ground: gutters and tiles left empty.
constexpr std::uint8_t kSheetDark = 0x20;

struct SheetLayout {
  int tileWidth = 0;
  int tileHeight = 0;
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
};

// The layout for `tiles` pictures of width x height: tiles keep the
// picture's aspect (height rounded, at least 1, at most
// kSheetMaxTileHeight); a sheet of fewer than four tiles is only as wide as
// they are.
SheetLayout contactSheetLayout(std::uint32_t width, std::uint32_t height, std::size_t tiles);

// The positions (0-based, ascending) of the keyframes a sheet of a preview
// with `keyframes` keyframes shows: all of them up to 16, else 16 spread
// evenly from the first to the last.
std::vector<std::size_t> contactSheetPicks(std::size_t keyframes);

enum class SheetStatus {
  Made,
  NoSize,  // width or height unknown
  NoKeyframes,
  NoDecoder,  // no decompressor opens for the codec
  NoLibrary,  // the decoder library could not be loaded (`failure` says why)
  NoMemory,   // the decompressor could not open for want of memory
  EncodeFailed,
};

struct ContactSheet {
  SheetStatus status = SheetStatus::NoKeyframes;
  std::vector<std::uint8_t> png;  // the file image, when made
  SheetLayout layout;
  std::size_t darkTiles = 0;  // keyframes that did not decode
  std::string failure;        // of NoLibrary: the cause
};

// Fills `payload` with the i-th keyframe to show; false when it cannot be
// read, and its tile stays dark. Asked once per tile, in order, so that only
// one payload is held at a time.
using SheetKeyframeSource = std::function<bool(std::size_t i, std::vector<std::uint8_t>& payload)>;

// The sheet of `count` keyframes, in preview order, of a preview in `codec`
// at width x height.
ContactSheet makeContactSheet(fourcc codec, std::uint32_t width, std::uint32_t height, std::size_t count,
                              const SheetKeyframeSource& keyframeAt);
