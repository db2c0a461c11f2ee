// SPDX-License-Identifier: GPL-2.0-or-later
// What a codec's own bitstream says about a chunk: its picture size, a
// fixed frame rate, and the parameter sets a decoder needs before the
// pictures. One object per stream syntax, each defined beside its readers in
// src/source; a row of the codec table points at the one of its codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/picture_size.h"

struct StreamSyntax {
  // What states the picture size, for messages ("a sequence parameter set").
  const char* sizeCarrier;
  // The picture size a keyframe's payload states; false when it states none
  // or the statement does not read.
  bool (*statedSize)(const std::uint8_t* payload, std::size_t length, PictureSize& picture);
  // Frames per second that a keyframe's payload states as fixed, or 0. Null
  // when the syntax states no rate in one chunk.
  double (*statedFrameRate)(const std::uint8_t* payload, std::size_t length);
  // Parameter sets, for syntaxes whose pictures need them sent ahead (null
  // otherwise). `keepParameterSets` folds those a payload carries into
  // `kept`, in the form they take in a payload, the newest of each kind
  // replacing an older one; `lacksParameterSets` tells whether a keyframe's
  // payload needs `kept` put in front of it to decode on its own.
  void (*keepParameterSets)(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& kept);
  bool (*lacksParameterSets)(const std::uint8_t* payload, std::size_t length);
};

// The syntaxes of the table's rows (source/mpeg4_syntax.cpp,
// source/h264_syntax.cpp, source/jpeg_syntax.cpp).
extern const StreamSyntax kMpeg4Syntax;
extern const StreamSyntax kH264Syntax;
extern const StreamSyntax kJpegSyntax;
