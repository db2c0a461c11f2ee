// SPDX-License-Identifier: GPL-2.0-or-later
// OpenDML (AVI 2.0) additions to the preview layout, used once a preview
// passes 1 GiB. The first "RIFF AVI " segment keeps the header and the
// legacy idx1 for the chunks it holds; further chunks go into "RIFF AVIX"
// segments, each with its own movie list:
//
//   RIFF <size> "AVIX"
//     LIST <size> "movi"
//       movie chunks ... ix00 [ix01]
//
// Every segment's movie list ends with one standard index per stream
// ("ix00" video, "ix01" audio), and each stream's super index "indx" takes
// the place of the filler after its format in the header, pointing at the
// standard indexes. All RIFF sizes are then written.
#pragma once

#include <cstdint>

#include "common/fourcc.h"

constexpr fourcc kAviExtensionForm = makeFourcc("AVIX");
constexpr fourcc kTagSuperIndex = makeFourcc("indx");
constexpr fourcc kTagVideoStandardIndex = makeFourcc("ix00");
constexpr fourcc kTagAudioStandardIndex = makeFourcc("ix01");

// A segment holds chunks up to this many bytes from its RIFF tag; the first
// one's idx1 follows them.
constexpr std::uint64_t kSegmentLimit = std::uint64_t{1} << 30;
// A chunk that alone passes a segment cannot be indexed.
constexpr std::uint32_t kMaxChunkLength = 1u << 30;

// Start of an AVIX segment: RIFF tag, size, "AVIX", LIST tag, size, "movi".
constexpr std::uint32_t kSegmentRiffSizeOffset = 4;
constexpr std::uint32_t kSegmentMovieListSizeOffset = 16;
constexpr std::uint32_t kSegmentMovieBaseOffset = 20;   // the "movi" fourcc
constexpr std::uint32_t kSegmentHeaderSize = 24;

// AVISUPERINDEX and AVISTDINDEX share one 24-byte header after the chunk
// header; offsets within the chunk.
constexpr std::uint32_t kIndexHeaderSize = 32;       // chunk header included
constexpr std::uint32_t kIdxLongsPerEntry = 8;       // wLongsPerEntry, 16-bit
constexpr std::uint32_t kIdxSubType = 10;            // bIndexSubType
constexpr std::uint32_t kIdxType = 11;               // bIndexType
constexpr std::uint32_t kIdxEntriesInUse = 12;       // nEntriesInUse
constexpr std::uint32_t kIdxChunkId = 16;            // dwChunkId
constexpr std::uint32_t kIdxBaseOffset = 20;         // qwBaseOffset (standard index only)
constexpr std::uint8_t kIndexOfIndexes = 0;          // AVI_INDEX_OF_INDEXES
constexpr std::uint8_t kIndexOfChunks = 1;           // AVI_INDEX_OF_CHUNKS

// Super index entry: qwOffset of a standard index, its dwSize (chunk header
// included), dwDuration in the stream's units.
constexpr std::uint32_t kSuperEntrySize = 16;
constexpr std::uint16_t kSuperLongsPerEntry = 4;
constexpr std::uint32_t kSuperEntryOffset = 0;
constexpr std::uint32_t kSuperEntrySizeField = 8;
constexpr std::uint32_t kSuperEntryDuration = 12;

// Standard index entry: dwOffset of the chunk's data from qwBaseOffset, and
// dwSize with the top bit set for a chunk that is not a keyframe.
constexpr std::uint32_t kStandardEntrySize = 8;
constexpr std::uint16_t kStandardLongsPerEntry = 2;
constexpr std::uint32_t kStandardEntryDeltaFlag = 0x80000000u;

// Segments a stream's super index must have room for, at the least.
constexpr std::uint32_t kMinSegments = 64;
