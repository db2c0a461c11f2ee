// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/contact_sheet.h"

#include <algorithm>
#include <memory>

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

}  // namespace

SheetLayout contactSheetLayout(std::uint32_t width, std::uint32_t height, std::size_t tiles) {
  SheetLayout layout;
  if (width == 0 || height == 0 || tiles == 0) return layout;
  layout.tileWidth = kSheetTileWidth;
  const std::uint64_t scaled = (static_cast<std::uint64_t>(kSheetTileWidth) * height + width / 2) / width;
  layout.tileHeight = static_cast<int>(std::clamp<std::uint64_t>(scaled, 1, kSheetMaxTileHeight));
  layout.columns = static_cast<int>(std::min<std::size_t>(tiles, kSheetColumns));
  layout.rows = static_cast<int>((tiles + kSheetColumns - 1) / kSheetColumns);
  layout.width = kSheetGutter + layout.columns * (layout.tileWidth + kSheetGutter);
  layout.height = kSheetGutter + layout.rows * (layout.tileHeight + kSheetGutter);
  return layout;
}

std::vector<std::size_t> contactSheetPicks(std::size_t keyframes) {
  std::vector<std::size_t> picks;
  if (keyframes <= kSheetMaxTiles) {
    for (std::size_t i = 0; i < keyframes; ++i) picks.push_back(i);
    return picks;
  }
  // Rounded to the nearest position: first and last are always shown.
  const std::size_t spans = kSheetMaxTiles - 1;
  for (std::size_t i = 0; i < kSheetMaxTiles; ++i) picks.push_back((i * (keyframes - 1) + spans / 2) / spans);
  return picks;
}

ContactSheet makeContactSheet(fourcc codec, std::uint32_t width, std::uint32_t height, std::size_t count,
                              const SheetKeyframeSource& keyframeAt) {
  ContactSheet sheet;
  if (width == 0 || height == 0) {
    sheet.status = SheetStatus::NoSize;
    return sheet;
  }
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

  const SheetLayout layout = contactSheetLayout(width, height, count);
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

  {
    // What the decoder prints is discarded: the console shows the run, and
    // the codec log keeps what the size detection left in it.
    CodecOutputLog log(kDiscardedOutput);
    {
      CodecOutputBracket bracket(log);
      decoder.begin(inFormat, outFormat);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!keyframeAt(i, payload)) payload.clear();
      inFormat.biSizeImage = static_cast<std::uint32_t>(payload.size());
      long result = ICERR_ERROR;
      bool returned = false;
      {
        CodecOutputBracket bracket(log);
        returned = !payload.empty() && decoder.decompressGuarded(ICDECOMPRESS_TOLERANT, inFormat, payload.data(),
                                                                 outFormat, picture.get(), result);
      }
      const int column = static_cast<int>(i % kSheetColumns);
      const int row = static_cast<int>(i / kSheetColumns);
      RgbRegion tile;
      tile.pixels =
          pixels.data() +
          static_cast<std::size_t>(kSheetGutter + row * (layout.tileHeight + kSheetGutter)) * sheetStride +
          static_cast<std::size_t>(kSheetGutter + column * (layout.tileWidth + kSheetGutter)) * kBytesPerPixel;
      tile.width = layout.tileWidth;
      tile.height = layout.tileHeight;
      tile.stride = sheetStride;
      const bool shown = returned && result == ICERR_OK &&
                         scaleBgrPicture(picture.get(), static_cast<int>(width), static_cast<int>(height), tile);
      if (!shown) {
        // A half-done scale may have drawn into the tile.
        for (int y = 0; y < tile.height; ++y) {
          std::fill_n(tile.pixels + static_cast<std::size_t>(y) * tile.stride, tile.width * kBytesPerPixel, kSheetDark);
        }
        ++sheet.darkTiles;
      }
    }
    CodecOutputBracket bracket(log);
    decoder.end();
  }
  decoder = Decoder();  // closed before the encoder's memory is taken

  RgbRegion image{pixels.data(), layout.width, layout.height, sheetStride};
  sheet.png = encodePng(image);
  sheet.status = sheet.png.empty() ? SheetStatus::EncodeFailed : SheetStatus::Made;
  return sheet;
}
