// SPDX-License-Identifier: GPL-2.0-or-later
// The contact sheet of a preview: up to 16 of its pictures at even times
// from its first keyframe to its last frame, each decoded as a player would
// reach it (from the keyframe before it forward, through the decompressor
// installed for the codec), scaled to 240 pixels wide and labelled with its
// time, tiled four to a row in preview order under a heading that tells
// what the preview is. All on a dark ground that also shows through a
// 4-pixel gutter around every tile. A picture that does not decode leaves
// its tile dark. The sheet is a PNG.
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
// Texts are drawn at this many pixels to a glyph pixel, in this grey.
constexpr int kSheetTextScale = 2;
constexpr std::uint8_t kSheetText = 0xF0;
// The box behind a tile's time, so that it reads on any picture.
constexpr std::uint8_t kSheetLabelBox = 0x00;
constexpr int kSheetLabelPad = 2;

struct SheetLayout {
  int tileWidth = 0;
  int tileHeight = 0;
  int columns = 0;
  int rows = 0;
  int headingHeight = 0;  // the band above the tiles, below the top gutter
  int width = 0;
  int height = 0;
};

// The layout for `tiles` pictures of width x height under a heading of
// `headingLines` lines: tiles keep the picture's aspect (height rounded, at
// least 1, at most kSheetMaxTileHeight); a sheet of fewer than four tiles
// is only as wide as they are.
SheetLayout contactSheetLayout(std::uint32_t width, std::uint32_t height, std::size_t tiles,
                               std::size_t headingLines = 0);

// The positions (0-based, ascending) of the items a sheet shows out of
// `count`: all of them up to 16, else 16 spread evenly from the first to
// the last.
std::vector<std::size_t> contactSheetPicks(std::size_t count);

// One tile: the frame it shows, and the keyframe at or before it that its
// decode starts from (positions among the preview's video frames).
struct SheetTile {
  std::size_t keyframe = 0;
  std::size_t frame = 0;
  bool operator==(const SheetTile& other) const { return keyframe == other.keyframe && frame == other.frame; }
};

// The frames the tiles of a preview of `frames` video frames show, whose
// first keyframe is at `firstKeyframe`: picked evenly from there to the
// last frame (frames before it show nothing a player could show). None
// without a keyframe.
std::vector<std::size_t> contactSheetFrames(std::size_t frames, std::size_t firstKeyframe);

// A time as a tile shows it: hours, minutes and seconds ("0:12:34"), the
// seconds rounded down.
std::string sheetTimeLabel(double seconds);

// `lines` as the sheet's font draws them (drawableText), broken at spaces
// so that each fits `width` pixels; a word longer than a line is cut and
// ends in "...".
std::vector<std::string> wrapSheetText(const std::vector<std::string>& lines, int width);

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
  std::size_t darkTiles = 0;      // tiles whose picture did not decode
  std::size_t decodedFrames = 0;  // frames handed to the decoder
  std::string failure;            // of NoLibrary: the cause
};

// Fills `payload` with the frame at `frame`, the start of a decode when
// `first`; false when it cannot be read. Asked in ascending order of
// frames, each at most once, so that only one payload is held at a time.
// An empty payload is a dropped frame: the picture before it stands.
using SheetFrameSource = std::function<bool(std::size_t frame, bool first, std::vector<std::uint8_t>& payload)>;

// What the sheet shows: the tiles in order, each tile's label, and the
// heading's lines (wrapped to the sheet's width).
struct SheetContent {
  std::vector<SheetTile> tiles;
  std::vector<std::string> labels;
  std::vector<std::string> heading;
};

// The sheet of a preview in `codec` at width x height. Decompressors that
// decode single frames only show each tile's keyframe. The tiles show the
// pictures turned `turn` degrees clockwise (0, 90, 180, 270), as the
// input's display matrix says they are meant to be seen.
ContactSheet makeContactSheet(fourcc codec, std::uint32_t width, std::uint32_t height, const SheetContent& content,
                              const SheetFrameSource& frameAt, int turn = 0);
