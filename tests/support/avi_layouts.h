// SPDX-License-Identifier: GPL-2.0-or-later
// AVI files laid out as other writers lay them out: headers built stream by
// stream (stream headers of any size, extra chunks in the stream lists), and
// an ffmpeg clip's movie chunks re-laid the way capture tools write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_bytes.h"

// One stream list of a built header.
struct HeaderStream {
  std::string type;                 // strh fccType: "vids" or "auds"
  std::uint32_t strhSize = 56;      // bytes of the strh chunk's data
  std::uint32_t scale = 1;          // strh dwScale
  std::uint32_t rate = 25;          // strh dwRate
  std::uint32_t sampleSize = 0;     // strh dwSampleSize
  Bytes format;                     // strf data
  // Chunks after strf (strn, vprp, indx, JUNK), tag and data.
  std::vector<std::pair<std::string, Bytes>> extra;
};

// A 40-byte BITMAPINFOHEADER and an 18-byte WAVEFORMATEX.
Bytes bitmapFormat(std::uint32_t width, std::uint32_t height, const std::string& compression);
Bytes waveFormat(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate);

// "RIFF" size "AVI ", "LIST" size "hdrl" with a 56-byte avih and one strl
// per stream, a JUNK chunk of `junkAfter` bytes when non-zero, then the
// "LIST" size "movi" header. The RIFF and movi sizes are written for
// `movieBytes` bytes of movie chunks to follow.
Bytes builtHeader(const std::vector<HeaderStream>& streams, std::uint32_t movieBytes, std::uint32_t junkAfter = 0);

// How the chunks of a clip are laid out again.
struct Relayout {
  std::uint32_t align = 0;   // JUNK after each chunk up to a multiple of this (0: none)
  bool indexChunk = false;   // an "ix00" standard index opens the movie list
  bool keyframeAsDb = false;  // the first keyframe is tagged "00db"
  bool recordLists = false;  // chunks two by two in LIST "rec " lists
  // The audio bytes cut anew into chunks of this many (the last may be
  // shorter), each written where the audio chunks that fill it end (0:
  // the chunks as they are).
  std::uint32_t audioChunkBytes = 0;
};

// The movie chunks of an ffmpeg clip (read from its idx1), laid out anew
// behind the clip's own header, or behind `header` when it is given (its
// movie list header included), and followed by an idx1 of the new layout.
Bytes relaidClip(const std::string& clip, const Relayout& how, const Bytes& header = {});

// Offset of the first "LIST" "movi" header in `bytes`.
std::size_t movieListOffset(const Bytes& bytes);
