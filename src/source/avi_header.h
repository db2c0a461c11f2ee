// SPDX-License-Identifier: GPL-2.0-or-later
// The AVI header read by walking it: the "hdrl" list at the start of a file
// that begins "RIFF" size "AVI ", walked chunk by chunk by the chunks' own
// sizes, bounded by each list and by the file. What it gives is what the
// run takes from a header: the video stream's number, size, rate and
// compression, each audio stream's number, clock and raw format, and where
// the movie list starts.
#pragma once

#include <cstdint>
#include <vector>

#include "common/fourcc.h"
#include "source/chunk_tags.h"
#include "source/input_file.h"

// An audio stream the header names ("auds" stream header).
struct AviAudioStream {
  std::uint32_t number = 0;      // its place among the header's streams: tag "01wb" is stream 1
  std::uint32_t scale = 0;       // strh dwScale
  std::uint32_t rate = 0;        // strh dwRate
  std::uint32_t sampleSize = 0;  // strh dwSampleSize
  std::uint32_t start = 0;       // strh dwStart: units of dwScale / dwRate after the movie's start
  std::vector<std::uint8_t> format;  // the strf bytes as they are: a WAVEFORMATEX
};

struct AviHeader {
  // The hdrl list was walked to its end within its bounds. False for a file
  // that does not begin with RIFF, AVI and hdrl, and for a walk that met a
  // size reaching past its list or the file: such a header counts as damaged.
  bool walked = false;
  // A "vids" stream header came with its bitmap format.
  bool hasVideo = false;
  std::uint32_t videoStream = 0;  // its place among the streams: "00dc" is stream 0
  std::uint32_t width = 0;        // strf biWidth, as stored
  std::uint32_t height = 0;       // strf biHeight, as stored (negative: top-down)
  std::uint32_t scale = 0;        // strh dwScale
  std::uint32_t rate = 0;         // strh dwRate
  fourcc compression = 0;         // strf biCompression
  // The strf bytes past the BITMAPINFOHEADER, up to the chunk's end: a
  // codec's record of its stream (H.264's avcC), empty for most.
  std::vector<std::uint8_t> formatRecord;
  // The video's stream header and format stand where the fixed offsets of
  // a conventional file's start expect them (source/avi_header_layout.h).
  bool fixedLayout = false;
  std::vector<AviAudioStream> audio;  // in the header's order
  // Chunk and list sizes found off by a few bytes and mended: each read to
  // the header tag found near where it ended, or cut at its list's end.
  std::uint32_t mendedSizes = 0;
  // Offset of the "LIST" tag of the first "movi" list after hdrl, or
  // kNotFound.
  std::uint64_t movieList = kNotFound;
};

// Walks the header of `input`. The result says what was found; a file
// without a header gives walked == false and nothing else.
AviHeader walkAviHeader(const InputFile& input);

// Offset of the "LIST" tag of the first "movi" list among the top-level
// chunks that follow one another by their sizes from `at`, or kNotFound.
std::uint64_t findMovieList(const InputFile& input, std::uint64_t at);

// The streams a run keeps when the header names its video stream: that
// stream, and the first audio stream the header names, else stream 1.
// Without a video stream in the header, the numbers are not named.
StreamNumbers streamNumbersOf(const AviHeader& header);

// The picture size, frame rate and compression a run takes from a file
// that begins with an AVI header: the walk's when it found the video
// stream's format, else the fields at the fixed offsets as they read.
struct HeaderVideo {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  double frameRate = 0.0;    // not finite when the scale is 0; the caller judges it
  bool namesCompression = false;
  fourcc compression = 0;
};

HeaderVideo headerVideoOf(const InputFile& input, const AviHeader& header);
