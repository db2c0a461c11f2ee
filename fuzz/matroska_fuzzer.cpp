// SPDX-License-Identifier: GPL-2.0-or-later
// The Matroska reader over arbitrary file bytes: every frame it gives lies
// inside the file, after its block's body start, in file order without
// overlap, and holds no run of zeros a hole leaves; times are zero where
// not known; the blocks counted account for the frames. Each frame's bytes
// also go through the AV1 and VP9 header readers, whose sizes must stay
// inside them.
#include <cstddef>
#include <cstdint>

#include "container/matroska/av1_obu.h"
#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_reader.h"
#include "container/matroska/matroska_scan.h"
#include "container/matroska/vpx_frame_header.h"
#include "fuzz_support.h"

namespace {

MemoryFile* input = nullptr;
// A lace holds at most this many frames.
constexpr std::size_t kMaxLacedFrames = 256;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("matroska-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InputFile opened = openMemoryInput(*input, data, size);
  const MatroskaContents contents = readMatroska(opened);
  const MatroskaFacts& facts = contents.facts;

  std::uint64_t previousEnd = 0;
  std::size_t scanned = 0;
  for (const MatroskaFrame& frame : contents.frames) {
    FUZZ_CHECK(frame.size > 0);
    FUZZ_CHECK(frame.offset + frame.size <= size);
    FUZZ_CHECK(frame.blockOffset < frame.offset);
    FUZZ_CHECK(frame.offset >= previousEnd);
    FUZZ_CHECK(!holdsZeroRun(data + frame.offset, frame.size));
    FUZZ_CHECK(frame.timeKnown || frame.timeNs == 0);
    FUZZ_CHECK(frame.track != 0);
    if (frame.scanned) ++scanned;
    Av1Keyframe av1;
    if (readAv1Frame(data + frame.offset, frame.size, frame.keyframe, av1)) {
      FUZZ_CHECK(av1.sequenceHeader.size() <= frame.size);
    }
    std::size_t within = 0;
    for (const auto& [offset, length] : vp9Frames(data + frame.offset, frame.size)) {
      FUZZ_CHECK(offset >= within && offset + length <= frame.size);
      within = offset + length;
      Vp9References refs;
      readVp9References(data + frame.offset + offset, length, refs);
    }
    previousEnd = frame.offset + frame.size;
  }
  const std::size_t blocks = facts.blocksWalked + facts.blocksScanned;
  FUZZ_CHECK(blocks <= contents.frames.size());
  FUZZ_CHECK(contents.frames.size() <= blocks * kMaxLacedFrames);
  FUZZ_CHECK(facts.blocksScanned <= scanned);
  FUZZ_CHECK(facts.bytesScanned <= size);
  FUZZ_CHECK(facts.tracksRead || contents.tracks.empty());
  return 0;
}
