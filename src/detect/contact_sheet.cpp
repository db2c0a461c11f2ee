// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "detect/bitmap_font.h"
#include "detect/picture_turn.h"
#include "platform/av_library.h"
#include "platform/bgr_rows.h"
#include "platform/codec_manager.h"
#include "platform/codec_output.h"
#include "platform/decoder.h"
#include "platform/memory_shortage.h"
#include "platform/picture_image.h"

namespace {

constexpr int kBytesPerPixel = kBgrBytesPerPixel;
// Not a regular file, so the codec output brackets discard what they catch.
constexpr char kDiscardedOutput[] = "/dev/null";
constexpr char kCutMark[] = "...";
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kHalfTurn = 180;

// How many glyphs of the sheet's text fit `width` pixels.
std::size_t glyphsFitting(int width) {
  const int cell = kGlyphAdvance * kSheetTextScale;
  return width + kSheetTextScale < cell ? 0 : static_cast<std::size_t>((width + kSheetTextScale) / cell);
}

// `word` cut to `room` glyphs, ending in the cut mark.
std::string cutWord(const std::string& word, std::size_t room) {
  const std::size_t mark = sizeof kCutMark - 1;
  if (word.size() <= room) return word;
  if (room <= mark) return word.substr(0, room);
  return word.substr(0, room - mark) + kCutMark;
}

// The tile's region of the sheet.
RgbRegion tileRegion(std::vector<std::uint8_t>& pixels, const SheetLayout& layout, std::size_t i) {
  const int stride = layout.width * kBytesPerPixel;
  const int column = static_cast<int>(i % kSheetColumns);
  const int row = static_cast<int>(i / kSheetColumns);
  RgbRegion tile;
  tile.pixels = pixels.data() +
                static_cast<std::size_t>(kSheetGutter + layout.headingHeight + row * (layout.tileHeight + kSheetGutter)) *
                    stride +
                static_cast<std::size_t>(kSheetGutter + column * (layout.tileWidth + kSheetGutter)) * kBytesPerPixel;
  tile.width = layout.tileWidth;
  tile.height = layout.tileHeight;
  tile.stride = stride;
  return tile;
}

// The tile's time at its bottom left, on a box of its own.
void drawLabel(const RgbRegion& tile, const std::string& label) {
  if (label.empty()) return;
  const int textHeight = kGlyphHeight * kSheetTextScale;
  const int boxHeight = textHeight + 2 * kSheetLabelPad;
  const int boxTop = tile.height - boxHeight;
  fillRect(tile, 0, boxTop, textWidth(label, kSheetTextScale) + 2 * kSheetLabelPad, boxHeight, kSheetLabelBox);
  drawText(tile, kSheetLabelPad, boxTop + kSheetLabelPad, label, kSheetTextScale, kSheetText);
}

}  // namespace

SheetLayout contactSheetLayout(std::uint32_t width, std::uint32_t height, std::size_t tiles,
                               std::size_t headingLines) {
  SheetLayout layout;
  if (width == 0 || height == 0 || tiles == 0) return layout;
  layout.tileWidth = kSheetTileWidth;
  const std::uint64_t scaled = (static_cast<std::uint64_t>(kSheetTileWidth) * height + width / 2) / width;
  layout.tileHeight = static_cast<int>(std::clamp<std::uint64_t>(scaled, 1, kSheetMaxTileHeight));
  layout.columns = static_cast<int>(std::min<std::size_t>(tiles, kSheetColumns));
  layout.rows = static_cast<int>((tiles + kSheetColumns - 1) / kSheetColumns);
  layout.headingHeight = static_cast<int>(headingLines) * kLineAdvance * kSheetTextScale;
  layout.width = kSheetGutter + layout.columns * (layout.tileWidth + kSheetGutter);
  layout.height = kSheetGutter + layout.headingHeight + layout.rows * (layout.tileHeight + kSheetGutter);
  return layout;
}

std::vector<std::size_t> contactSheetPicks(std::size_t count) {
  std::vector<std::size_t> picks;
  if (count <= kSheetMaxTiles) {
    for (std::size_t i = 0; i < count; ++i) picks.push_back(i);
    return picks;
  }
  // Rounded to the nearest position: first and last are always shown.
  const std::size_t spans = kSheetMaxTiles - 1;
  for (std::size_t i = 0; i < kSheetMaxTiles; ++i) picks.push_back((i * (count - 1) + spans / 2) / spans);
  return picks;
}

std::vector<std::size_t> contactSheetFrames(std::size_t frames, std::size_t firstKeyframe) {
  std::vector<std::size_t> shown;
  if (firstKeyframe >= frames) return shown;
  for (const std::size_t pick : contactSheetPicks(frames - firstKeyframe)) shown.push_back(firstKeyframe + pick);
  return shown;
}

std::string sheetTimeLabel(double seconds) {
  const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / kSecondsPerHour,
                whole % kSecondsPerHour / kSecondsPerMinute, whole % kSecondsPerMinute);
  return text;
}

std::vector<std::string> wrapSheetText(const std::vector<std::string>& lines, int width) {
  const std::size_t room = glyphsFitting(width);
  std::vector<std::string> wrapped;
  if (room == 0) return wrapped;
  for (const std::string& text : lines) {
    const std::string line = drawableText(text);
    std::string current;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t space = line.find(' ', at);
      const std::size_t end = space == std::string::npos ? line.size() : space;
      const std::string word = line.substr(at, end - at);
      at = end == line.size() ? end : end + 1;
      if (word.empty()) {
        // Runs of spaces within a line stay, as separators.
        if (!current.empty() && current.size() < room) current += ' ';
        continue;
      }
      const std::size_t joined = current.empty() ? word.size() : current.size() + 1 + word.size();
      if (joined <= room) {
        current += (current.empty() ? "" : " ") + word;
        continue;
      }
      while (!current.empty() && current.back() == ' ') current.pop_back();
      if (!current.empty()) wrapped.push_back(current);
      current = cutWord(word, room);
    }
    while (!current.empty() && current.back() == ' ') current.pop_back();
    if (!current.empty()) wrapped.push_back(current);
  }
  return wrapped;
}

ContactSheet makeContactSheet(fourcc codec, std::uint32_t width, std::uint32_t height, const SheetContent& content,
                              const SheetFrameSource& frameAt, int turn) {
  ContactSheet sheet;
  if (width == 0 || height == 0) {
    sheet.status = SheetStatus::NoSize;
    return sheet;
  }
  const std::size_t count = std::min(content.tiles.size(), kSheetMaxTiles);
  if (count == 0) {
    sheet.status = SheetStatus::NoKeyframes;
    return sheet;
  }
  const bool shortBefore = memoryRanShort();
  Decoder decoder(ICTYPE_VIDEO, codec);
  if (!decoder.open()) {
    // Not for want of a decoder: the library would not load, or memory ran
    // out as the decoder opened.
    sheet.failure = avLibraryFailure();
    sheet.status = !sheet.failure.empty()             ? SheetStatus::NoLibrary
                   : memoryRanShort() && !shortBefore ? SheetStatus::NoMemory
                                                      : SheetStatus::NoDecoder;
    return sheet;
  }

  // The tiles have the turned picture's shape.
  if (!turnSwapsSides(turn) && turn != kHalfTurn) turn = 0;
  const bool swapped = turnSwapsSides(turn);
  const std::uint32_t shownWide = swapped ? height : width, shownHigh = swapped ? width : height;
  const int textRoom = contactSheetLayout(shownWide, shownHigh, count).width - 2 * kSheetGutter;
  const std::vector<std::string> heading = wrapSheetText(content.heading, textRoom);
  const SheetLayout layout = contactSheetLayout(shownWide, shownHigh, count, heading.size());
  sheet.layout = layout;
  const int sheetStride = layout.width * kBytesPerPixel;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(sheetStride) * layout.height, kSheetDark);

  BITMAPINFOHEADER inFormat{};
  inFormat.biSize = sizeof(BITMAPINFOHEADER);
  inFormat.biWidth = static_cast<std::int32_t>(width);
  inFormat.biHeight = static_cast<std::int32_t>(height);
  inFormat.biPlanes = 1;
  inFormat.biBitCount = 24;
  inFormat.biCompression = codec;
  BITMAPINFOHEADER outFormat = inFormat;
  outFormat.biCompression = BI_RGB;
  outFormat.biSizeImage = static_cast<std::uint32_t>(bgrRowStride(width) * height);
  // Left unset: the decoder writes every byte of a picture it returns, and
  // untouched pages of a large one cost nothing. The scaler's room after it
  // is cleared.
  std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[outFormat.biSizeImage + kPictureReadRoom]);
  std::fill_n(picture.get() + outFormat.biSizeImage, kPictureReadRoom, 0);
  std::vector<std::uint8_t> payload;

  // A turned tile is scaled here first, as stored, then turned into place.
  std::vector<std::uint8_t> unturned;
  RgbRegion stored;
  if (turn != 0) {
    stored.width = swapped ? layout.tileHeight : layout.tileWidth;
    stored.height = swapped ? layout.tileWidth : layout.tileHeight;
    stored.stride = stored.width * kBytesPerPixel;
    unturned.resize(static_cast<std::size_t>(stored.stride) * stored.height);
    stored.pixels = unturned.data();
  }
  // The picture's width a decoder that shrinks its pictures keeps: the
  // side of the tile it becomes.
  const auto leastWidth = static_cast<std::uint32_t>(turn != 0 ? stored.width : kSheetTileWidth);
  auto scaleIntoTile = [&](std::uint32_t pictureWidth, std::uint32_t pictureHeight, const RgbRegion& region) {
    if (turn == 0) {
      return scaleBgrPicture(picture.get(), static_cast<int>(pictureWidth), static_cast<int>(pictureHeight), region);
    }
    return scaleBgrPicture(picture.get(), static_cast<int>(pictureWidth), static_cast<int>(pictureHeight), stored) &&
           turnRegion(stored, region, turn);
  };

  {
    // What the decoder prints is discarded: the console shows the run, and
    // the codec log keeps what the size detection left in it.
    CodecOutputLog log(kDiscardedOutput);
    {
      CodecOutputBracket bracket(log);
      decoder.begin(inFormat, outFormat);
    }
    // Hands one frame to the decoder, a run's first or its next; false when
    // the run cannot go on.
    auto decodeRunFrame = [&](bool first, long& result) {
      inFormat.biSizeImage = static_cast<std::uint32_t>(payload.size());
      CodecOutputBracket bracket(log);
      const bool returned = decoder.decompressRunGuarded(first, inFormat, payload.data(), leastWidth, result);
      if (!returned || result != ICERR_UNSUPPORTED) ++sheet.decodedFrames;
      return returned;
    };
    // Decoders of single frames show each tile's keyframe alone.
    bool runs = true;
    bool runGoes = false;  // the run of keyframe `runKey` can go on
    std::size_t runKey = 0, runFed = 0;
    bool haveRun = false;
    bool pictureHeld = false;  // a single-frame decode's picture of runKey
    for (std::size_t i = 0; i < count; ++i) {
      const SheetTile& tile = content.tiles[i];
      bool shown = false;
      std::uint32_t shownWidth = width, shownHeight = height;
      if (!haveRun || tile.keyframe != runKey) {
        haveRun = true;
        runKey = tile.keyframe;
        runFed = tile.keyframe;
        runGoes = false;
        pictureHeld = false;
        if (!frameAt(tile.keyframe, true, payload)) payload.clear();
        if (!payload.empty()) {
          long result = ICERR_ERROR;
          if (runs) runGoes = decodeRunFrame(true, result) && result == ICERR_OK;
          if (runs && result == ICERR_UNSUPPORTED) runs = false;
          if (!runs) {
            ++sheet.decodedFrames;
            CodecOutputBracket bracket(log);
            pictureHeld = decoder.decompressGuarded(ICDECOMPRESS_TOLERANT, inFormat, payload.data(), outFormat,
                                                    picture.get(), result) &&
                          result == ICERR_OK;
          }
        }
      }
      if (runs && runGoes) {
        for (std::size_t frame = runFed + 1; runGoes && frame <= tile.frame; ++frame) {
          runFed = frame;
          // A frame that cannot be read is taken as dropped.
          if (!frameAt(frame, false, payload) || payload.empty()) continue;
          long result = ICERR_ERROR;
          runGoes = decodeRunFrame(false, result);
        }
        long result = ICERR_ERROR;
        if (runGoes) {
          // The run's pictures may be smaller than the preview's: never
          // larger than the buffer.
          std::uint32_t runWidth = width, runHeight = height;
          if (!decoder.runPictureSize(runWidth, runHeight) || runWidth > width || runHeight > height) {
            runWidth = width;
            runHeight = height;
          }
          BITMAPINFOHEADER runFormat = outFormat;
          runFormat.biWidth = static_cast<std::int32_t>(runWidth);
          runFormat.biHeight = static_cast<std::int32_t>(runHeight);
          runFormat.biSizeImage = static_cast<std::uint32_t>(bgrRowStride(runWidth) * runHeight);
          // The scaler's room after a smaller picture is cleared too.
          std::fill_n(picture.get() + runFormat.biSizeImage, kPictureReadRoom, 0);
          CodecOutputBracket bracket(log);
          runGoes = decoder.runPictureGuarded(runFormat, picture.get(), result);
          shownWidth = runWidth;
          shownHeight = runHeight;
        }
        shown = runGoes && result == ICERR_OK;
      } else if (!runs) {
        shown = pictureHeld;
      }
      const RgbRegion region = tileRegion(pixels, layout, i);
      shown = shown && scaleIntoTile(shownWidth, shownHeight, region);
      if (!shown) {
        // A half-done scale may have drawn into the tile.
        fillRect(region, 0, 0, region.width, region.height, kSheetDark);
        ++sheet.darkTiles;
      }
      if (i < content.labels.size()) drawLabel(region, content.labels[i]);
    }
    CodecOutputBracket bracket(log);
    decoder.end();
  }
  decoder = Decoder();  // closed before the encoder's memory is taken

  RgbRegion image{pixels.data(), layout.width, layout.height, sheetStride};
  for (std::size_t line = 0; line < heading.size(); ++line) {
    drawText(image, kSheetGutter, kSheetGutter + static_cast<int>(line) * kLineAdvance * kSheetTextScale,
             heading[line], kSheetTextScale, kSheetText);
  }
  sheet.png = encodePng(image);
  sheet.status = sheet.png.empty() ? SheetStatus::EncodeFailed : SheetStatus::Made;
  return sheet;
}
