// SPDX-License-Identifier: GPL-2.0-or-later
// The layout of the preview file: a fixed 6156-byte header in which every
// chunk and list starts at the same offset in every file, then the movie
// chunks, then the idx1 index. What depends on the run's settings is the
// values inside the four stream descriptor chunks, and whether the audio
// stream list is a list or a filler of the same size.
//
//      0  RIFF <size 0> "AVI "
//     12  LIST 4588 "hdrl"
//     24    avih 56 (flags only)
//     88    LIST 2196 "strl"         video stream
//    100      strh 56, strf 40 (BITMAPINFOHEADER), JUNK up to 2292
//   2292    LIST 2040 "strl"         audio stream ("JUNK" instead of "LIST"
//   2304      strh 56, strf 18 + extra   when the run has no audio)
//   2406      JUNK up to 4340          (2406 for MP3's 12 extra bytes)
//   4340    LIST 260 "odml" dmlh 248 (total frames)
//   4608  JUNK up to 6144
//   6144  LIST <movie list size> "movi"
//   6156  movie chunks ... idx1
//
// A preview that passes 1 GiB goes on in OpenDML segments (writer/
// odml_layout.h); the two stream fillers then hold the streams' super
// indexes.
//
// All multi-byte values are little-endian. Fourccs are their four letters.
#pragma once

#include <cstdint>

#include "common/riff_tags.h"

// RIFF header. The RIFF size at 4 is never written and stays 0.
constexpr std::uint32_t kRiffTagOffset = 0;
constexpr std::uint32_t kRiffFormOffset = 8;

// Header list, from its "hdrl" at 20 to the end of the header list at 4608.
constexpr std::uint32_t kHeaderListOffset = 12;
constexpr std::uint32_t kHeaderListSizeOffset = 16;
constexpr std::uint32_t kHeaderListTypeOffset = 20;
constexpr std::uint32_t kHeaderListEnd = 4608;
constexpr std::uint32_t kHeaderListSize = kHeaderListEnd - kHeaderListTypeOffset;  // 4588

// Main header "avih" (file offsets of its fields). dwMaxBytesPerSec,
// dwPaddingGranularity, dwInitialFrames and dwReserved stay zero.
constexpr std::uint32_t kMainHeaderOffset = 24;
constexpr std::uint32_t kMainHeaderSizeOffset = 28;
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kMainHeaderMicroSecPerFrameOffset = 32;    // dwMicroSecPerFrame
constexpr std::uint32_t kMainHeaderFlagsOffset = 44;               // dwFlags
constexpr std::uint32_t kMainHeaderTotalFramesOffset = 48;         // dwTotalFrames
constexpr std::uint32_t kMainHeaderStreamsOffset = 56;             // dwStreams
constexpr std::uint32_t kMainHeaderSuggestedBufferOffset = 60;     // dwSuggestedBufferSize
constexpr std::uint32_t kMainHeaderWidthOffset = 64;               // dwWidth
constexpr std::uint32_t kMainHeaderHeightOffset = 68;              // dwHeight
constexpr std::uint32_t kMainHeaderHasIndex = 16;  // AVIF_HASINDEX
constexpr double kMicrosecondsPerSecond = 1e6;

// Video stream list: stream header, format, and a filler up to 2292.
constexpr std::uint32_t kVideoListOffset = 88;
constexpr std::uint32_t kVideoListSizeOffset = 92;
constexpr std::uint32_t kVideoListTypeOffset = 96;
constexpr std::uint32_t kVideoStreamHeaderOffset = 100;
constexpr std::uint32_t kVideoFormatOffset = 164;
constexpr std::uint32_t kVideoFillerOffset = 212;

// Audio stream list, always present. Without audio its "LIST" becomes
// "JUNK", so that the whole list is skipped as a filler of the same size.
constexpr std::uint32_t kAudioListOffset = 2292;
constexpr std::uint32_t kAudioListSizeOffset = 2296;
constexpr std::uint32_t kAudioListTypeOffset = 2300;
constexpr std::uint32_t kAudioStreamHeaderOffset = 2304;
constexpr std::uint32_t kAudioFormatOffset = 2368;

// Extended (OpenDML) header list; of the dmlh content only dwTotalFrames
// is written.
constexpr std::uint32_t kExtendedListOffset = 4340;
constexpr std::uint32_t kExtendedListSizeOffset = 4344;
constexpr std::uint32_t kExtendedListTypeOffset = 4348;
constexpr std::uint32_t kExtendedHeaderOffset = 4352;
constexpr std::uint32_t kExtendedHeaderSizeOffset = 4356;
constexpr std::uint32_t kExtendedHeaderSize = 248;
constexpr std::uint32_t kExtendedListSize = kHeaderListEnd - kExtendedListTypeOffset;  // 260
constexpr std::uint32_t kExtendedTotalFramesOffset = 4360;  // dmlh dwTotalFrames

// The filler between the header list and the movie list.
constexpr std::uint32_t kOuterFillerOffset = kHeaderListEnd;

// Movie list. Its size (written by finish) and every index offset are
// counted from the "movi" fourcc.
constexpr std::uint32_t kMovieListOffset = 6144;
constexpr std::uint32_t kMovieListSizeOffset = 6148;
constexpr std::uint32_t kMovieBase = 6152;
constexpr std::uint32_t kFirstChunkPosition = 6156;

// Each stream list ends where the next fixed block begins: the video list
// at the audio list, the audio list at the extended list.
constexpr std::uint32_t kVideoListSize = kAudioListOffset - kVideoListTypeOffset;      // 2196
constexpr std::uint32_t kAudioListSize = kExtendedListOffset - kAudioListTypeOffset;  // 2040

// Filler targets: each filler pads up to the next fixed offset.
constexpr std::uint32_t kVideoFillerEnd = kAudioListOffset;
constexpr std::uint32_t kAudioFillerEnd = kExtendedListOffset;
constexpr std::uint32_t kOuterFillerEnd = kMovieListOffset;

// Stream header chunk "strh" (AVISTREAMHEADER), offsets within the chunk.
constexpr std::uint32_t kStreamHeaderChunkSize = 64;
constexpr std::uint32_t kStreamHeaderSize = 56;
constexpr std::uint32_t kStrhType = 8;                  // fccType
constexpr std::uint32_t kStrhHandler = 12;              // fccHandler
constexpr std::uint32_t kStrhFlags = 16;                // dwFlags
constexpr std::uint32_t kStrhPriority = 20;             // wPriority
constexpr std::uint32_t kStrhLanguage = 22;             // wLanguage
constexpr std::uint32_t kStrhInitialFrames = 24;        // dwInitialFrames
constexpr std::uint32_t kStrhScale = 28;                // dwScale
constexpr std::uint32_t kStrhRate = 32;                 // dwRate
constexpr std::uint32_t kStrhStart = 36;                // dwStart
constexpr std::uint32_t kStrhLength = 40;               // dwLength
constexpr std::uint32_t kStrhSuggestedBufferSize = 44;  // dwSuggestedBufferSize
constexpr std::uint32_t kStrhQuality = 48;              // dwQuality
constexpr std::uint32_t kStrhSampleSize = 52;           // dwSampleSize
constexpr std::uint32_t kStrhFrame = 56;                // rcFrame, four 16-bit values

// Video format chunk "strf" holding a BITMAPINFOHEADER; offsets within the
// bitmap header, which starts 8 bytes into the chunk.
constexpr std::uint32_t kVideoFormatChunkSize = 48;
constexpr std::uint32_t kBitmapHeaderSize = 40;
constexpr std::uint32_t kBiSize = 0;
constexpr std::uint32_t kBiWidth = 4;
constexpr std::uint32_t kBiHeight = 8;
constexpr std::uint32_t kBiPlanes = 12;
constexpr std::uint32_t kBiBitCount = 14;
constexpr std::uint32_t kBiCompression = 16;
constexpr std::uint32_t kBiSizeImage = 20;
constexpr std::uint32_t kBiXPelsPerMeter = 24;
constexpr std::uint32_t kBiYPelsPerMeter = 28;
constexpr std::uint32_t kBiClrUsed = 32;
constexpr std::uint32_t kBiClrImportant = 36;
constexpr std::uint16_t kBitmapPlanes = 1;
constexpr std::uint32_t kPixelsPerMetre = 96;

// Audio format chunk "strf" holding a WAVEFORMATEX of 18 bytes and its
// cbSize extra bytes; offsets within the format, which starts 8 bytes into
// the chunk. A chunk of odd size is followed by a zero pad byte.
constexpr std::uint32_t kWaveFormatSize = 18;
constexpr std::uint32_t kWfFormatTag = 0;        // wFormatTag
constexpr std::uint32_t kWfChannels = 2;         // nChannels
constexpr std::uint32_t kWfSamplesPerSec = 4;    // nSamplesPerSec
constexpr std::uint32_t kWfAvgBytesPerSec = 8;   // nAvgBytesPerSec
constexpr std::uint32_t kWfBlockAlign = 12;      // nBlockAlign
constexpr std::uint32_t kWfBitsPerSample = 14;   // wBitsPerSample
constexpr std::uint32_t kWfExtensionSize = 16;   // cbSize
// Extra bytes the audio list holds at the most: the filler after the format
// keeps room for an OpenDML super index of kMinSegments entries.
constexpr std::uint32_t kMaxAudioExtraSize = 256;

// Filler chunk "JUNK": tag, size, payload. A payload larger than
// kFillerNoteMinPayload carries the note block 4 bytes into the payload.
constexpr std::uint32_t kFillerNoteOffset = 12;
constexpr std::uint32_t kFillerNoteMinPayload = 312;
constexpr std::uint32_t kNoteBlockSize = 300;
constexpr char kNoteText[] =
    "Welcome to the junk area! I can write just about whatever I like here... "
    "This file was generated by Kinotrail\n"
    "Written by the Kinotrail developers <kinotrail@users.invalid>, https://kinotrail.invalid/";
static_assert(sizeof(kNoteText) <= kNoteBlockSize, "the note and its NUL must fit the note block");

// Movie chunks: chunk header (tag, payload length), payload, a zero pad byte
// after an odd payload so that every chunk starts at an even offset.

// Index "idx1": one 16-byte AVIINDEXENTRY per movie chunk.
constexpr std::uint32_t kIndexEntrySize = 16;
constexpr std::uint32_t kIndexKeyframeFlag = 16;  // AVIIF_KEYFRAME
constexpr std::uint32_t kInitialIndexCapacity = 500;
constexpr std::uint32_t kIndexGrowthStep = 500;
// Index entries held in memory at the most (8 MiB): a preview of millions
// of tiny chunks must not take memory in proportion. The entries of later
// chunks are rebuilt from the chunk headers in the file, their keyframe
// flags kept as one bit per chunk.
constexpr std::uint32_t kMaxStoredIndexEntries = 524000;

static_assert(kHeaderListSize == 4588, "header list size");
static_assert(kVideoListSize == 2196, "video stream list size");
static_assert(kAudioListSize == 2040, "audio stream list size");
static_assert(kExtendedListSize == 260, "extended header list size");
static_assert(kVideoFormatOffset == kVideoStreamHeaderOffset + kStreamHeaderChunkSize, "video strf follows strh");
static_assert(kVideoFillerOffset == kVideoFormatOffset + kVideoFormatChunkSize, "video filler follows strf");
static_assert(kAudioFormatOffset == kAudioStreamHeaderOffset + kStreamHeaderChunkSize, "audio strf follows strh");
static_assert(kExtendedHeaderSizeOffset + 4 + kExtendedHeaderSize == kHeaderListEnd, "dmlh ends the header list");

// A 16-bit field as two bytes, least significant first (the 32-bit fields
// go through ByteCodec).
inline void encode16Into(std::uint16_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}
