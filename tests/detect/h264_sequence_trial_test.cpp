// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of H.264 pictures decoded under chosen parameter sets: the facts the
// parameter rebuild confirms its choices with. A set that parses the slices
// otherwise draws errors; one that only reconstructs otherwise (a CAVLC
// stream's initial QP) decodes cleanly to other pictures; the encoder's own
// decodes cleanly, to the same pictures every time.
#include "detect/h264_sequence_trial.h"

#include <gtest/gtest.h>

#include "detect/block_edge_measure.h"
#include "source/h264_nal_units.h"
#include "source/h264_parameter_writer.h"
#include "support/clips.h"

namespace {

constexpr std::uint8_t kNalAccessUnitDelimiter = 9;

// 176 x 144 Baseline: CAVLC, QP 26 throughout, one reference, access unit
// delimiters between the pictures.
const char kStream[] =
    "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -c:v libx264 -preset veryfast -profile:v baseline "
    "-qp 26 -g 25 -x264-params aud=1:ref=1:psy=0:scenecut=0 -pix_fmt yuv420p -f h264";

struct Stream {
  std::vector<std::uint8_t> sps;  // the SPS unit
  std::vector<std::vector<std::uint8_t>> pictures;  // their slices, Annex B
};

Stream readStream() {
  const Bytes bytes = readFileBytes(cachedClip("x264-baseline-aud-176x144.h264", kStream));
  Stream stream;
  NalWalker walker(bytes.data(), bytes.size());
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.type() == kNalSps && stream.sps.empty()) stream.sps.assign(unit.bytes, unit.bytes + unit.length);
    if (unit.type() == kNalAccessUnitDelimiter) stream.pictures.emplace_back();
    if ((unit.type() != kNalSlice && unit.type() != kNalSliceIdr) || stream.pictures.empty()) continue;
    std::vector<std::uint8_t>& picture = stream.pictures.back();
    picture.insert(picture.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    picture.insert(picture.end(), unit.bytes, unit.bytes + unit.length);
  }
  return stream;
}

// The stream's SPS with a PPS as x264 writes this stream's, changed by `change`.
std::vector<std::uint8_t> setsWith(const Stream& stream, void (*change)(H264RebuiltSets&)) {
  H264RebuiltSets pps;
  pps.cabac = false;
  pps.picInitQp = 26;
  change(pps);
  std::vector<std::uint8_t> sets(kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
  sets.insert(sets.end(), stream.sps.begin(), stream.sps.end());
  sets.insert(sets.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
  const std::vector<std::uint8_t> written = writeH264Pps(pps);
  sets.insert(sets.end(), written.begin(), written.end());
  return sets;
}

TEST(H264SequenceTrial, TellsWhatASetDoesToTheRun) {
  const Stream stream = readStream();
  ASSERT_FALSE(stream.sps.empty());
  ASSERT_GE(stream.pictures.size(), 30u);
  H264SequenceTrial trial;
  ASSERT_TRUE(trial.ready());
  RunTally own;
  ASSERT_TRUE(trial.decode(setsWith(stream, [](H264RebuiltSets&) {}), stream.pictures, 30, 176, 144, false, own));
  EXPECT_EQ(own.errors, 0u);
  EXPECT_EQ(own.pictures, 30u);
  EXPECT_EQ(own.width, 176u);
  EXPECT_EQ(own.luma.size(), 176u * 144u);
  EXPECT_EQ(own.cb.size(), 88u * 72u);

  struct Case {
    const char* name;
    void (*change)(H264RebuiltSets&);
    bool errors;      // the slices parse otherwise
    bool samePictures;
  };
  const Case cases[] = {
      {"the encoder's own", [](H264RebuiltSets&) {}, false, true},
      {"initial QP one higher", [](H264RebuiltSets& s) { s.picInitQp = 27; }, false, false},
      {"chroma QP offset 2", [](H264RebuiltSets& s) { s.chromaQpIndexOffset = 2; }, false, false},
      {"weighted prediction", [](H264RebuiltSets& s) { s.weightedPred = true; }, true, false},
      {"two list 0 references by default", [](H264RebuiltSets& s) { s.numRefIdxL0Default = 2; }, true, false},
      {"CABAC", [](H264RebuiltSets& s) { s.cabac = true; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTally tally;
    ASSERT_TRUE(trial.decode(setsWith(stream, c.change), stream.pictures, 30, 176, 144, false, tally));
    EXPECT_EQ(tally.errors != 0, c.errors);
    if (!c.errors) {
      EXPECT_EQ(tally.pictures, 30u);
    }
    EXPECT_EQ(tally.digest == own.digest, c.samePictures);
  }

  // Stopping at the first error: a run under a set that misparses ends
  // early, with what it gave out so far.
  RunTally stopped;
  ASSERT_TRUE(trial.decode(setsWith(stream, [](H264RebuiltSets& s) { s.numRefIdxL0Default = 2; }), stream.pictures,
                           30, 176, 144, true, stopped));
  EXPECT_NE(stopped.errors, 0u);
  EXPECT_LT(stopped.pictures, 30u);

  // Each picture handed over as it comes, in output order, with its planes.
  std::vector<std::uint64_t> lumaSums;
  RunTally each;
  ASSERT_TRUE(trial.decodeEach(setsWith(stream, [](H264RebuiltSets&) {}), stream.pictures, 5, 176, 144,
                               [&](const RunTally& t) {
                                 std::uint64_t sum = 0;
                                 for (const std::uint8_t v : t.luma) sum += v;
                                 lumaSums.push_back(sum);
                               },
                               each));
  EXPECT_EQ(lumaSums.size(), 5u);
  EXPECT_EQ(each.pictures, 5u);
}

// The block edge measure: steps across the edges of 4 x 4 blocks against
// steps inside them.
TEST(BlockEdgeMeasure, EdgesAgainstInsides) {
  constexpr std::uint32_t kSide = 16;
  struct Case {
    const char* name;
    int (*sample)(std::uint32_t x, std::uint32_t y);
    double least, most;  // of the ratio
  };
  const Case cases[] = {
      {"flat: no detail to judge", [](std::uint32_t, std::uint32_t) { return 128; }, 0, 0},
      {"a ramp steps alike everywhere", [](std::uint32_t x, std::uint32_t) { return static_cast<int>(8 * x); }, 1, 1},
      {"flat blocks of their own levels",
       [](std::uint32_t x, std::uint32_t y) { return static_cast<int>(16 * (x / 4) + 8 * (y / 4)); }, 1000, 1e9},
      {"blocks a step apart over a ramp",
       [](std::uint32_t x, std::uint32_t) { return static_cast<int>(x + 10 * (x / 4)); }, 10, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> plane(kSide * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) plane[y * kSide + x] = static_cast<std::uint8_t>(c.sample(x, y));
    }
    const BlockEdges edges = measureBlockEdges(plane, kSide, kSide, 4);
    if (c.most == 0) {
      EXPECT_EQ(edges.ratio(), 0);
      continue;
    }
    if (edges.innerStep == 0) {
      EXPECT_GT(edges.edgeStep, 0);
      continue;
    }
    EXPECT_GE(edges.ratio(), c.least);
    EXPECT_LE(edges.ratio(), c.most);
  }
  // Too small a plane for two blocks a way, or fewer samples than stated.
  EXPECT_EQ(measureBlockEdges(std::vector<std::uint8_t>(7 * 7, 1), 7, 7, 4).ratio(), 0);
  EXPECT_EQ(measureBlockEdges(std::vector<std::uint8_t>(10), 16, 16, 4).edgeStep, 0);
}

}  // namespace
