// SPDX-License-Identifier: GPL-2.0-or-later
// The RIFF and AVI tags the program reads and writes, and the chunk header
// that precedes every chunk's data.
#pragma once

#include <cstdint>

#include "common/fourcc.h"

// Chunk header: 4-byte tag then 4-byte little-endian size of the data.
constexpr std::uint32_t kChunkHeaderSize = 8;

// Chunks are padded to an even length: data of an odd size is followed by
// one pad byte, which the size does not count.
constexpr std::uint32_t riffPadByte(std::uint64_t size) { return static_cast<std::uint32_t>(size & 1u); }
// The bytes data of `size` takes in the file, its pad byte included.
constexpr std::uint64_t riffPadded(std::uint64_t size) { return size + riffPadByte(size); }

// File and list headers.
constexpr fourcc kRiffTag = makeFourcc("RIFF");
constexpr fourcc kAviForm = makeFourcc("AVI ");
constexpr fourcc kTagList = makeFourcc("LIST");
constexpr fourcc kTagJunk = makeFourcc("JUNK");

// Header chunks and list types.
constexpr fourcc kTagMainHeader = makeFourcc("avih");
constexpr fourcc kTagStreamHeader = makeFourcc("strh");
constexpr fourcc kTagStreamFormat = makeFourcc("strf");
constexpr fourcc kTagExtendedHeader = makeFourcc("dmlh");
constexpr fourcc kListHeader = makeFourcc("hdrl");
constexpr fourcc kListStream = makeFourcc("strl");
constexpr fourcc kListExtended = makeFourcc("odml");
constexpr fourcc kListMovie = makeFourcc("movi");
constexpr fourcc kStreamTypeVideo = makeFourcc("vids");
constexpr fourcc kStreamTypeAudio = makeFourcc("auds");

// Movie chunks and the index.
constexpr fourcc kTagVideoCompressed = makeFourcc("00dc");
constexpr fourcc kTagVideoUncompressed = makeFourcc("00db");
constexpr fourcc kTagAudio = makeFourcc("01wb");
constexpr fourcc kTagIndex = makeFourcc("idx1");
