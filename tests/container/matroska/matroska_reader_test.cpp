// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_reader.h"

#include <gtest/gtest.h>

#include <optional>

#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/ebml_builder.h"
#include "run/run_report.h"

namespace {

using ebml::simpleBlock;

constexpr std::uint64_t kVideo = 1;
constexpr std::uint64_t kAudio = 2;
constexpr std::uint64_t kAudioFrameNs = 32000000;
// Ticks of a tenth of a millisecond, not the common millisecond, so that a
// time read unscaled or scaled by the default shows.
constexpr std::uint64_t kScale = 100000;

MatroskaContents readBytes(const Bytes& bytes) {
  testing::internal::CaptureStdout();
  std::optional<InputFile> input = openInput(saveScratch("matroska.mkv", bytes), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(input);
  return input ? readMatroska(*input) : MatroskaContents{};
}

Bytes tracks() {
  ebml::TrackSpec video;
  video.number = kVideo;
  video.codecPrivate = {0x01, 0x64, 0x00, 0x1F};
  video.width = 640;
  video.height = 360;
  video.defaultDurationNs = 40000000;
  ebml::TrackSpec audio;
  audio.number = kAudio;
  audio.type = 2;
  audio.codecId = "A_AC3";
  audio.samplingFrequency = 48000.0;
  audio.channels = 6;
  audio.defaultDurationNs = kAudioFrameNs;
  return ebml::master(kTracksId, {ebml::trackEntry(video), ebml::trackEntry(audio)});
}

Bytes info() { return ebml::master(kInfoId, {ebml::uintElement(kTimecodeScaleId, kScale), ebml::floatElement(kDurationId, 20000.0)}); }

// Clusters of `count` blocks each: a video keyframe, then video and audio
// blocks in turn, payloads of `frameSize` bytes.
std::vector<Bytes> clusters(int clusterCount, int count, std::size_t frameSize, bool unknownSize = false) {
  std::vector<Bytes> made;
  for (int c = 0; c < clusterCount; ++c) {
    std::vector<Bytes> blocks;
    for (int b = 0; b < count; ++b) {
      const auto seed = static_cast<std::uint8_t>(c * 16 + b);
      const auto timecode = static_cast<std::int16_t>(b * 400);
      blocks.push_back(simpleBlock(b % 2 == 0 ? kVideo : kAudio, timecode, b == 0, ebml::frameBytes(frameSize, seed)));
    }
    const std::uint64_t timecode = 10000u * static_cast<std::uint64_t>(c);
    made.push_back(unknownSize ? ebml::unknownSizeCluster(timecode, blocks) : ebml::cluster(timecode, blocks));
  }
  return made;
}

Bytes file(const std::vector<Bytes>& segmentChildren, bool unknownSegment = false) {
  Bytes body;
  for (const Bytes& child : segmentChildren) body.insert(body.end(), child.begin(), child.end());
  const Bytes segment = unknownSegment ? ebml::join({ebml::id(kSegmentId), ebml::unknownSize(8), body})
                                       : ebml::element(kSegmentId, body);
  return ebml::join({ebml::header(), segment});
}

Bytes standardFile(int clusterCount = 4, std::size_t frameSize = 900) {
  std::vector<Bytes> children = {info(), tracks()};
  for (const Bytes& cluster : clusters(clusterCount, 8, frameSize)) children.push_back(cluster);
  children.push_back(ebml::master(kCuesId, {ebml::element(0xBB, ebml::frameBytes(12, 9))}));
  return file(children);
}

// A frame is the same when it lies at the same bytes with the same facts.
// Times are compared where both are known, unless `times` is false.
bool sameFrame(const MatroskaFrame& a, const MatroskaFrame& b, bool times = true) {
  return a.track == b.track && a.offset == b.offset && a.size == b.size && a.keyframe == b.keyframe &&
         a.blockOffset == b.blockOffset && (!times || !a.timeKnown || !b.timeKnown || a.timeNs == b.timeNs);
}

// What a damaged copy must give against the intact file: every frame
// whose block lies wholly outside the damage `[from, to)`, no other.
void expectFramesOutside(const MatroskaContents& intact, const MatroskaContents& damaged, std::uint64_t from,
                         std::uint64_t to, const std::string& what, bool times = true) {
  // A block's element header stands at most 9 bytes before its body.
  constexpr std::uint64_t kHeaderMargin = 9;
  std::size_t next = 0;
  for (const MatroskaFrame& frame : intact.frames) {
    const bool outside = frame.offset + frame.size <= from || frame.blockOffset >= to + kHeaderMargin;
    const bool inside = frame.offset + frame.size > from && frame.blockOffset < to;
    const bool found = next < damaged.frames.size() && sameFrame(frame, damaged.frames[next], times);
    if (outside) {
      EXPECT_TRUE(found) << what << ": frame at " << frame.offset << " missing";
    }
    if (inside) {
      EXPECT_FALSE(found) << what << ": frame at " << frame.offset << " taken from the damage";
    }
    if (found) ++next;
  }
  EXPECT_EQ(next, damaged.frames.size()) << what << ": frames found that the file does not hold";
}

}  // namespace

TEST(MatroskaReader, WalksASoundFileWhole) {
  std::vector<Bytes> blocks = {
      simpleBlock(kVideo, 0, true, ebml::frameBytes(50, 1)),
      ebml::element(kSimpleBlockId, ebml::blockBody(kAudio, 5, kBlockFlagKeyframe,
                                                    {ebml::frameBytes(30, 2), ebml::frameBytes(31, 3), ebml::frameBytes(32, 4)},
                                                    ebml::Lacing::Xiph)),
      ebml::blockGroup(kVideo, 800, ebml::frameBytes(40, 5), true),
      ebml::blockGroup(kVideo, 400, ebml::frameBytes(41, 6), false),
      ebml::element(kVoidId, Bytes(3, 0)),
  };
  const Bytes seekHead = ebml::master(
      kSeekHeadId, {ebml::master(kSeekId, {ebml::element(kSeekIdId, ebml::id(kTracksId)), ebml::uintElement(kSeekPositionId, 77)})});
  const Bytes bytes = file({seekHead, info(), tracks(), ebml::cluster(20000, blocks)});
  const MatroskaContents read = readBytes(bytes);

  ASSERT_EQ(read.tracks.size(), 2u);
  const MatroskaTrack& video = read.tracks[0];
  EXPECT_EQ(video.number, kVideo);
  EXPECT_EQ(video.type, kTrackTypeVideo);
  EXPECT_EQ(video.codecId, "V_MPEG4/ISO/AVC");
  EXPECT_EQ(video.codecPrivate, (Bytes{0x01, 0x64, 0x00, 0x1F}));
  EXPECT_EQ(video.pixelWidth, 640u);
  EXPECT_EQ(video.pixelHeight, 360u);
  EXPECT_EQ(video.defaultDurationNs, 40000000u);
  const MatroskaTrack& audio = read.tracks[1];
  EXPECT_EQ(audio.type, kTrackTypeAudio);
  EXPECT_EQ(audio.codecId, "A_AC3");
  EXPECT_EQ(audio.samplingFrequency, 48000.0);
  EXPECT_EQ(audio.channels, 6u);

  const MatroskaFacts& facts = read.facts;
  EXPECT_EQ(facts.docType, "matroska");
  EXPECT_TRUE(facts.headSound);
  EXPECT_TRUE(facts.infoRead);
  EXPECT_TRUE(facts.tracksRead);
  EXPECT_EQ(facts.timecodeScale, kScale);
  EXPECT_EQ(facts.durationNs, 20000.0 * kScale);
  ASSERT_EQ(facts.seeks.size(), 1u);
  EXPECT_EQ(facts.seeks[0].id, kTracksId);
  EXPECT_EQ(facts.seeks[0].position, 77u);
  EXPECT_EQ(facts.blocksWalked, 4u);
  EXPECT_EQ(facts.blocksScanned, 0u);
  EXPECT_EQ(facts.clustersFound, 1u);
  EXPECT_EQ(facts.holesSteppedOver, 0u);

  struct Expected {
    std::uint64_t track;
    std::int64_t timeNs;
    bool keyframe;
    std::size_t size;
    std::uint8_t seed;
  };
  const std::int64_t base = 20000 * kScale;
  const Expected expected[] = {
      {kVideo, base, true, 50, 1},
      {kAudio, base + 5 * kScale, true, 30, 2},
      {kAudio, base + 5 * kScale + kAudioFrameNs, true, 31, 3},
      {kAudio, base + 5 * kScale + 2 * kAudioFrameNs, true, 32, 4},
      {kVideo, base + 800 * kScale, false, 40, 5},  // a ReferenceBlock: no keyframe
      {kVideo, base + 400 * kScale, true, 41, 6},
  };
  ASSERT_EQ(read.frames.size(), std::size(expected));
  for (std::size_t i = 0; i < read.frames.size(); ++i) {
    const MatroskaFrame& frame = read.frames[i];
    EXPECT_EQ(frame.track, expected[i].track) << i;
    EXPECT_TRUE(frame.timeKnown) << i;
    EXPECT_EQ(frame.timeNs, expected[i].timeNs) << i;
    EXPECT_EQ(frame.keyframe, expected[i].keyframe) << i;
    EXPECT_FALSE(frame.scanned) << i;
    ASSERT_EQ(frame.size, expected[i].size) << i;
    const Bytes payload = ebml::frameBytes(expected[i].size, expected[i].seed);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(frame.offset))) << i;
  }
}

TEST(MatroskaReader, UnknownSizesEndAtTheNextTopLevelElement) {
  std::vector<Bytes> children = {info(), tracks()};
  for (const Bytes& cluster : clusters(3, 6, 200, true)) children.push_back(cluster);
  children.push_back(ebml::master(kCuesId, {ebml::element(0xBB, ebml::frameBytes(12, 9))}));
  children.push_back(ebml::master(kTagsId, {ebml::element(0x7373, ebml::frameBytes(20, 9))}));
  const MatroskaContents read = readBytes(file(children, true));
  EXPECT_TRUE(read.facts.headSound);
  EXPECT_EQ(read.facts.clustersFound, 3u);
  EXPECT_EQ(read.facts.blocksWalked, 18u);
  EXPECT_EQ(read.facts.blocksScanned, 0u);
  EXPECT_EQ(read.facts.holesSteppedOver, 0u);
  ASSERT_EQ(read.frames.size(), 18u);
  // Each Cluster's blocks take its own Timecode, not the one before.
  EXPECT_EQ(read.frames[6].timeNs, static_cast<std::int64_t>(10000 * kScale));
  EXPECT_EQ(read.frames[17].timeNs, static_cast<std::int64_t>((20000 + 5 * 400) * kScale));
}

TEST(MatroskaReader, ScansPastAZeroedHead) {
  const Bytes intactBytes = standardFile();
  const MatroskaContents intact = readBytes(intactBytes);
  ASSERT_EQ(intact.frames.size(), 32u);
  // Through the head, the first Cluster's header and two blocks of it.
  const std::uint64_t zeroed = intact.frames[2].offset;
  Bytes bytes = intactBytes;
  zeroRange(bytes, 0, zeroed);
  const MatroskaContents read = readBytes(bytes);

  // Info went with the head: times differ in scale, and are checked below.
  expectFramesOutside(intact, read, 0, zeroed, "head zeroed", false);
  EXPECT_FALSE(read.facts.headSound);
  EXPECT_FALSE(read.facts.tracksRead);
  EXPECT_TRUE(read.tracks.empty());
  EXPECT_EQ(read.facts.clustersFound, 3u);
  EXPECT_EQ(read.facts.blocksScanned, 5u);  // the rest of the first Cluster
  EXPECT_EQ(read.facts.blocksWalked, 24u);
  EXPECT_EQ(read.facts.holesSteppedOver, 0u);
  // Blocks before the next Cluster header have lost their time base; with
  // Info lost, the scale is the default one.
  for (const MatroskaFrame& frame : read.frames) {
    EXPECT_EQ(frame.timeKnown, !frame.scanned) << frame.offset;
  }
  EXPECT_EQ(read.facts.timecodeScale, kDefaultTimecodeScale);
  EXPECT_EQ(read.frames.back().timeNs, static_cast<std::int64_t>((30000 + 7 * 400) * kDefaultTimecodeScale));
}

TEST(MatroskaReader, LeavesOutWhatAHoleTouchesAndKeepsTheRest) {
  const Bytes intactBytes = standardFile(4, 900);
  const MatroskaContents intact = readBytes(intactBytes);
  ASSERT_EQ(intact.frames.size(), 32u);
  const MatroskaFrame* f = intact.frames.data();
  struct Case {
    const char* what;
    std::uint64_t from;
    std::uint64_t to;
  };
  const Case cases[] = {
      // Inside one block: the block alone is lost, the walk goes on.
      {"inside a block", f[3].offset + 100, f[3].offset + 700},
      // Over a block's end and the next one's start.
      {"across two blocks", f[3].offset + 800, f[4].offset + 20},
      // From a block's end on: the block before the hole is whole.
      {"right after a block", f[3].offset + 900, f[4].offset + 600},
      // The next block's body, its element header left: the block before
      // it is whole.
      {"the next block's body", f[4].blockOffset, f[4].offset + 800},
      // The second Cluster's header and Timecode: its blocks come by scan.
      {"a Cluster header", f[7].offset + 300, f[8].offset - 4},
      // From the middle of a frame to the end of the file.
      {"the tail", f[29].offset + 600, intactBytes.size()},
  };
  for (const Case& c : cases) {
    Bytes bytes = intactBytes;
    zeroRange(bytes, c.from, c.to - c.from);
    const MatroskaContents read = readBytes(bytes);
    expectFramesOutside(intact, read, c.from, c.to, c.what);
  }
  // Known-size Clusters keep their time base over a hole inside them; the
  // blocks after a lost Cluster header have none until the next Cluster.
  Bytes inCluster = intactBytes;
  zeroRange(inCluster, f[3].offset + 800, 300);
  const MatroskaContents kept = readBytes(inCluster);
  for (const MatroskaFrame& frame : kept.frames) EXPECT_TRUE(frame.timeKnown) << frame.offset;
  EXPECT_EQ(kept.facts.holesSteppedOver, 1u);
  EXPECT_GT(kept.facts.blocksScanned, 0u);
  Bytes lostHeader = intactBytes;
  zeroRange(lostHeader, f[7].offset + 300, f[8].offset - 4 - (f[7].offset + 300));
  const MatroskaContents lost = readBytes(lostHeader);
  for (const MatroskaFrame& frame : lost.frames) {
    const bool secondCluster = frame.offset > f[8].offset - 4 && frame.offset < f[16].offset;
    EXPECT_EQ(frame.timeKnown, !secondCluster) << frame.offset;
  }
  EXPECT_EQ(lost.facts.holesSteppedOver, 1u);
}

TEST(MatroskaReader, ACutFileKeepsEveryWholeBlockBeforeTheCut) {
  const Bytes intactBytes = standardFile(2, 500);
  const MatroskaContents intact = readBytes(intactBytes);
  for (const std::uint64_t cut : {intact.frames[5].offset + 200, intact.frames[5].offset + 500,
                                   intact.frames[9].offset - 3}) {
    Bytes bytes = intactBytes;
    truncateTo(bytes, cut);
    const MatroskaContents read = readBytes(bytes);
    std::size_t whole = 0;
    while (whole < intact.frames.size() && intact.frames[whole].offset + intact.frames[whole].size <= cut) ++whole;
    ASSERT_EQ(read.frames.size(), whole) << cut;
    for (std::size_t i = 0; i < whole; ++i) EXPECT_TRUE(sameFrame(intact.frames[i], read.frames[i])) << cut << " " << i;
    EXPECT_EQ(read.facts.blocksScanned, 0u) << cut;
  }
}

TEST(MatroskaReader, ScanTakesNoBlockLookalikeThatNothingPlausibleFollows) {
  // A hole, then a payload holding a SimpleBlock's bytes (track 1, flags 0x80)
  // whose size reaches into more payload: none of it is a block.
  Bytes lure = ebml::frameBytes(400, 3);
  const Bytes fake = simpleBlock(kVideo, 0, true, ebml::frameBytes(30, 4));
  std::copy(fake.begin(), fake.end(), lure.begin() + 100);
  std::vector<Bytes> children = {info(), tracks()};
  children.push_back(ebml::cluster(0, {simpleBlock(kVideo, 0, true, ebml::frameBytes(2000, 1)),
                                       simpleBlock(kAudio, 0, true, lure),
                                       simpleBlock(kAudio, 32, true, ebml::frameBytes(300, 2))}));
  const Bytes intactBytes = file(children);
  const MatroskaContents intact = readBytes(intactBytes);
  ASSERT_EQ(intact.frames.size(), 3u);
  Bytes bytes = intactBytes;
  // The lure's block header lost: the scan meets the lookalike inside it.
  zeroRange(bytes, intact.frames[0].offset + 1000, intact.frames[1].offset - intact.frames[0].offset - 1000 + 4);
  const MatroskaContents read = readBytes(bytes);
  expectFramesOutside(intact, read, intact.frames[0].offset + 1000, intact.frames[1].offset + 4, "lure");
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].offset, intact.frames[2].offset);
}

TEST(MatroskaReader, TracksPlacedByTheSeekHeadServeTheClustersBeforeThem) {
  // Tracks written after the Cluster, as a muxer that rewrites it may: a
  // laced block's later frames take their times from the track's
  // DefaultDuration only when Tracks was read first.
  const Bytes cluster = ebml::cluster(
      0, {ebml::element(kSimpleBlockId, ebml::blockBody(kAudio, 0, kBlockFlagKeyframe,
                                                        {ebml::frameBytes(40, 1), ebml::frameBytes(40, 2)}, ebml::Lacing::Ebml))});
  const auto seekHead = [](std::uint64_t position) {
    return ebml::master(kSeekHeadId, {ebml::master(kSeekId, {ebml::element(kSeekIdId, ebml::id(kTracksId)),
                                                             ebml::uintElement(kSeekPositionId, position)})});
  };
  // The position's own length moves Tracks: settled in a few rounds.
  std::uint64_t tracksAt = 0;
  for (int round = 0; round < 3; ++round) tracksAt = seekHead(tracksAt).size() + info().size() + cluster.size();
  for (const bool sought : {true, false}) {
    const Bytes bytes = sought ? file({seekHead(tracksAt), info(), cluster, tracks()})
                               : file({seekHead(tracksAt + 1), info(), cluster, tracks()});
    const MatroskaContents read = readBytes(bytes);
    ASSERT_EQ(read.frames.size(), 2u);
    EXPECT_TRUE(read.facts.tracksRead);
    EXPECT_EQ(read.frames[1].timeKnown, sought);
    if (sought) {
      EXPECT_EQ(read.frames[1].timeNs, static_cast<std::int64_t>(kAudioFrameNs));
    }
  }
}
