// SPDX-License-Identifier: GPL-2.0-or-later
// The leading-zero scan and the AVI header probe over arbitrary file bytes:
// the first non-zero byte, every byte counted; the header's fields read at
// their fixed offsets, with bytes past the end of a short file reading as 0;
// the compression code only when the stream type and format tag are in place;
// the walked header agreeing with them where its layout is the fixed one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "source/avi_header.h"
#include "source/input_file.h"

namespace {

MemoryFile* input = nullptr;

std::uint32_t headerField(const std::uint8_t* file, std::size_t size, std::size_t offset) {
  std::uint8_t bytes[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    if (offset + i < size) bytes[i] = file[offset + i];
  }
  return le32(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("header-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InputFile opened = openMemoryInput(*input, data, size);

  std::uint64_t firstData = kNotFound;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      firstData = i;
      break;
    }
  }
  FUZZ_CHECK(opened.findDataStart() == firstData);

  const bool header = headerField(data, size, 0) == makeFourcc("RIFF") && headerField(data, size, 8) == makeFourcc("AVI ");
  FUZZ_CHECK(opened.hasAviHeader() == header);
  FUZZ_CHECK(opened.headerWidth() == static_cast<std::uint16_t>(headerField(data, size, 176)));
  // A negative height (a top-down bitmap) counts by its magnitude.
  const std::uint32_t height = headerField(data, size, 180);
  FUZZ_CHECK(opened.headerHeight() == static_cast<std::uint16_t>((height >> 31) != 0 ? 0u - height : height));
  fourcc code = 0;
  const bool named = headerField(data, size, 108) == makeFourcc("vids") && headerField(data, size, 164) == makeFourcc("strf");
  FUZZ_CHECK(opened.headerCompression(code) == named);
  if (named) FUZZ_CHECK(code == headerField(data, size, 188));
  const double rate = static_cast<double>(headerField(data, size, 132)) / static_cast<double>(headerField(data, size, 128));
  const double probed = opened.headerFrameRate();
  FUZZ_CHECK(std::isnan(rate) ? std::isnan(probed) : probed == rate);

  // The walk of the header: where it finds the conventional layout, it
  // reads the fields the fixed offsets read.
  const AviHeader walked = walkAviHeader(opened);
  if (!walked.walked) FUZZ_CHECK(!walked.hasVideo && walked.audio.empty());
  if (walked.hasVideo) FUZZ_CHECK(header && walked.videoStream <= kMaxStreamNumber);
  if (walked.fixedLayout) {
    FUZZ_CHECK(walked.width == headerField(data, size, 176) && walked.height == headerField(data, size, 180));
    FUZZ_CHECK(walked.scale == headerField(data, size, 128) && walked.rate == headerField(data, size, 132));
    FUZZ_CHECK(walked.compression == headerField(data, size, 188));
  }
  if (walked.movieList != kNotFound) {
    FUZZ_CHECK(std::uint64_t{walked.movieList} + 12 <= size && headerField(data, size, walked.movieList + 8) == makeFourcc("movi"));
  }
  return 0;
}
