// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a Matroska or WebM file for its tracks and the frames of its
// blocks, sound or damaged. The element tree is walked where it is sound;
// where it breaks (a zeroed head, a hole, an element cut short) the bytes
// are scanned for Clusters and blocks until the walk can go on. A block is
// kept only when it is whole: all of its bytes there, no hole inside it,
// and a plausible element (or the end of the data) right after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/matroska/matroska_head.h"
#include "container/matroska/matroska_tracks.h"
#include "source/input_file.h"

struct MatroskaFrame {
  std::uint64_t track = 0;
  // The time it is shown or played, in nanoseconds: the Cluster's
  // Timecode plus the block's, times the timecode scale, less the track's
  // CodecDelay; a laced frame after the first adds the track's
  // DefaultDuration for each before it.
  bool timeKnown = false;
  std::int64_t timeNs = 0;
  // A SimpleBlock's keyframe flag, or a BlockGroup without a ReferenceBlock.
  bool keyframe = false;
  bool invisible = false;
  bool discardable = false;
  std::uint64_t offset = 0;       // the frame's payload in the file
  std::uint32_t size = 0;
  std::uint64_t blockOffset = 0;  // the body of its block (the track number)
  bool scanned = false;           // found by the scan, not by the walk
  // Bytes were lost between the element taken before it and its block (a
  // hole, or a block cut by one): frames of any track may be missing there.
  bool afterHole = false;
};

struct MatroskaFacts {
  std::string docType;        // what the EBML header named; empty when it was lost
  bool headSound = false;     // the EBML header and a Segment read from the file's start
  bool infoRead = false;
  bool tracksRead = false;
  // Nanoseconds a timecode tick lasts: Info's, else the common default.
  std::uint64_t timecodeScale = 0;
  double durationNs = 0.0;    // Info's Duration; 0 when not stated
  std::vector<SeekEntry> seeks;
  std::uint32_t blocksWalked = 0;
  std::uint32_t blocksScanned = 0;
  // Blocks met but left out: cut by a hole or by the end of the data.
  std::uint32_t blocksLeftOut = 0;
  std::uint32_t clustersFound = 0;
  // Stretches of lost bytes the reader went past to find more (the lost
  // bytes before the first element found are not counted).
  std::uint32_t holesSteppedOver = 0;
  // Bytes the scan went through, from where the walk broke to where it
  // could go on.
  std::uint64_t bytesScanned = 0;
};

struct MatroskaContents {
  std::vector<MatroskaTrack> tracks;   // what Tracks said, when it survived
  std::vector<MatroskaFrame> frames;   // in file order
  MatroskaFacts facts;
};

MatroskaContents readMatroska(const InputFile& input);
