// SPDX-License-Identifier: GPL-2.0-or-later
// Real Matroska and WebM files made by ffmpeg, damaged here: what the
// reader finds is held against ffprobe's packet list of the intact file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "container/matroska/matroska_reader.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "run/run_report.h"

namespace {

// ffmpeg's Matroska muxer numbers its tracks from 1 in stream order, and
// counts time in milliseconds.
constexpr std::uint64_t kFirstTrackNumber = 1;
constexpr std::int64_t kNsPerTick = 1000000;
// A block's element headers (a BlockGroup's and its Block's) stand at most
// this far before the block body ffprobe gives as a packet's position.
constexpr std::uint64_t kHeadersBeforeBody = 20;
// The unlaced block header after the position: a track number below 128,
// the timecode and the flags.
constexpr std::uint64_t kBlockHeaderSize = 4;
constexpr std::size_t kPieceSize = 64 << 10;

std::string h264Ac3Clip() {
  return cachedClip("matroska-h264-ac3.mkv",
                    "-f lavfi -i testsrc2=size=640x360:rate=25:duration=5 "
                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 "
                    "-vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -g 50 -c:a ac3 -b:a 192k -f matroska");
}

std::string h264AacClip() {
  return cachedClip("matroska-h264-aac.mkv",
                    "-f lavfi -i testsrc2=size=640x360:rate=25:duration=5 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 "
                    "-vf noise=alls=12:allf=t -c:v libx264 -preset veryfast -bf 2 -g 50 -c:a aac -b:a 128k -f matroska");
}

std::string vp9OpusClip() {
  return cachedClip("webm-vp9-opus.webm",
                    "-f lavfi -i testsrc2=size=640x360:rate=25:duration=5 "
                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 "
                    "-vf noise=alls=12:allf=t -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 50 -b:v 2M "
                    "-c:a libopus -b:a 96k -f webm");
}

struct Packet {
  std::uint64_t track = 0;
  std::optional<std::int64_t> pts;
  std::uint64_t pos = 0;
  std::uint32_t size = 0;
  bool keyframe = false;
  std::uint64_t payload() const { return pos + kBlockHeaderSize; }
  std::uint64_t end() const { return payload() + size; }
};

std::vector<Packet> probePackets(const std::string& path) {
  const CommandResult probed = runCommand("ffprobe -v error -show_entries packet=stream_index,pts,size,pos,flags -of csv=p=0 " +
                                          shellQuote(path));
  EXPECT_EQ(probed.status, 0) << probed.output;
  std::vector<Packet> packets;
  std::istringstream lines(probed.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() < 5) continue;
    Packet packet;
    packet.track = std::strtoull(fields[0].c_str(), nullptr, 10) + kFirstTrackNumber;
    if (fields[1] != "N/A") packet.pts = std::strtoll(fields[1].c_str(), nullptr, 10);
    packet.size = static_cast<std::uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 10));
    packet.pos = std::strtoull(fields[3].c_str(), nullptr, 10);
    packet.keyframe = fields[4].find('K') != std::string::npos;
    packets.push_back(packet);
  }
  return packets;
}

MatroskaContents readFile(const std::string& path) {
  testing::internal::CaptureStdout();
  std::optional<InputFile> input = openInput(path, runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(input) << path;
  return input ? readMatroska(*input) : MatroskaContents{};
}

// Zeroed stretches of a copy, in file order.
using Damage = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

bool touches(const Damage& damage, std::uint64_t from, std::uint64_t to) {
  for (const auto& [start, end] : damage) {
    if (from < end && start < to) return true;
  }
  return false;
}

struct Tally {
  std::size_t outside = 0;  // packets whose block lies wholly outside the damage
  std::size_t found = 0;    // of them, found
};

// Every packet whose block lies wholly outside the damage is found, in
// order, with its track, payload, keyframe flag and time (where the reader
// knows it); every frame found is a packet whose payload is intact.
// ffprobe's times take off a track's CodecDelay, which a reader that lost
// Tracks cannot know: `intact` gives it then.
Tally expectPackets(const std::vector<Packet>& packets, const MatroskaContents& read, const Damage& damage,
                    std::uint64_t fileSize, const std::string& what, const MatroskaContents* intact = nullptr) {
  std::map<std::uint64_t, const Packet*> byPayload;
  for (const Packet& packet : packets) byPayload[packet.payload()] = &packet;
  std::map<std::uint64_t, const MatroskaFrame*> found;
  for (const MatroskaFrame& frame : read.frames) {
    found[frame.offset] = &frame;
    const auto match = byPayload.find(frame.offset);
    if (match == byPayload.end()) {
      ADD_FAILURE() << what << ": a frame at " << frame.offset << " that is no packet";
      continue;
    }
    const Packet& packet = *match->second;
    EXPECT_EQ(frame.size, packet.size) << what << " at " << frame.offset;
    EXPECT_EQ(frame.track, packet.track) << what << " at " << frame.offset;
    EXPECT_EQ(frame.keyframe, packet.keyframe) << what << " at " << frame.offset;
    EXPECT_FALSE(touches(damage, packet.payload(), packet.end())) << what << ": a damaged frame at " << frame.offset;
    const MatroskaTrack* lost = read.facts.tracksRead || intact == nullptr ? nullptr : findTrack(intact->tracks, frame.track);
    const std::int64_t delay = lost != nullptr ? static_cast<std::int64_t>(lost->codecDelayNs) : 0;
    // ffprobe rounds a time less a CodecDelay to its millisecond ticks.
    if (frame.timeKnown && packet.pts) {
      EXPECT_LE(std::llabs(frame.timeNs - (*packet.pts * kNsPerTick + delay)), kNsPerTick / 2)
          << what << " at " << frame.offset;
    }
  }
  Tally tally;
  for (const Packet& packet : packets) {
    const std::uint64_t from = packet.pos > kHeadersBeforeBody ? packet.pos - kHeadersBeforeBody : 0;
    if (touches(damage, from, packet.end()) || packet.end() > fileSize) continue;
    ++tally.outside;
    if (found.count(packet.payload()) != 0) {
      ++tally.found;
    } else {
      ADD_FAILURE() << what << ": the packet at " << packet.pos << " (track " << packet.track << ", " << packet.size
                    << " bytes) is missing";
    }
  }
  return tally;
}

// The damages each clip takes: its head zeroed, a tenth of its 64 KiB
// pieces zeroed, and its end cut.
struct DamageCase {
  const char* what;
  Damage damage;
  std::uint64_t keep;  // bytes kept of the file
};

std::vector<DamageCase> damageCases(std::uint64_t size) {
  Damage pieces;
  for (std::uint64_t piece = 2; piece * kPieceSize < size; piece += 10) {
    pieces.emplace_back(piece * kPieceSize, std::min<std::uint64_t>(size, (piece + 1) * kPieceSize));
  }
  return {
      {"head zeroed", {{0, size / 5}}, size},
      {"a tenth of the pieces zeroed", pieces, size},
      {"cut", {}, size * 3 / 5},
  };
}

void checkClip(const std::string& path) {
  const std::vector<Packet> packets = probePackets(path);
  ASSERT_GT(packets.size(), 100u);
  const Bytes intactBytes = readFileBytes(path);
  const MatroskaContents intact = readFile(path);
  ASSERT_EQ(intact.frames.size(), packets.size());
  expectPackets(packets, intact, {}, intactBytes.size(), "intact");
  EXPECT_TRUE(intact.facts.headSound);
  EXPECT_TRUE(intact.facts.tracksRead);
  EXPECT_EQ(intact.facts.blocksScanned, 0u);
  EXPECT_EQ(intact.facts.holesSteppedOver, 0u);
  for (const MatroskaFrame& frame : intact.frames) EXPECT_TRUE(frame.timeKnown) << frame.offset;

  for (const DamageCase& c : damageCases(intactBytes.size())) {
    Bytes bytes = intactBytes;
    for (const auto& [from, to] : c.damage) zeroRange(bytes, from, to - from);
    truncateTo(bytes, c.keep);
    const MatroskaContents read = readFile(saveScratch("damaged.mkv", bytes));
    const Tally tally = expectPackets(packets, read, c.damage, c.keep, c.what, &intact);
    EXPECT_GT(tally.outside, packets.size() / 2) << c.what;
    std::printf("%s: %zu of %zu packets outside the damage found (walked %u, scanned %u blocks, %u holes)\n", c.what,
                tally.found, tally.outside, read.facts.blocksWalked, read.facts.blocksScanned,
                read.facts.holesSteppedOver);
  }
}

}  // namespace

TEST(MatroskaClip, H264Ac3FoundWholeOutsideEveryDamage) { checkClip(h264Ac3Clip()); }

TEST(MatroskaClip, H264AacFoundWholeOutsideEveryDamage) { checkClip(h264AacClip()); }

TEST(MatroskaClip, Vp9OpusWebmFoundWholeOutsideEveryDamage) { checkClip(vp9OpusClip()); }

TEST(MatroskaClip, WebmWrittenToAPipeWalksItsUnknownSizeSegment) {
  const std::string piped = scratchPath("piped.webm");
  const CommandResult remuxed =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(vp9OpusClip()) + " -c copy -f webm - > " + shellQuote(piped));
  ASSERT_EQ(remuxed.status, 0) << remuxed.output;
  const std::vector<Packet> packets = probePackets(piped);
  const MatroskaContents read = readFile(piped);
  EXPECT_EQ(read.facts.docType, "webm");
  EXPECT_TRUE(read.facts.headSound);
  EXPECT_EQ(read.facts.blocksScanned, 0u);
  ASSERT_EQ(read.frames.size(), packets.size());
  expectPackets(packets, read, {}, readFileBytes(piped).size(), "piped");
  ASSERT_EQ(read.tracks.size(), 2u);
  EXPECT_EQ(read.tracks[0].codecId, "V_VP9");
  EXPECT_EQ(read.tracks[0].pixelWidth, 640u);
  EXPECT_EQ(read.tracks[1].codecId, "A_OPUS");
  EXPECT_EQ(read.tracks[1].channels, 1u);
  EXPECT_EQ(read.tracks[1].samplingFrequency, 48000.0);
  EXPECT_EQ(read.tracks[1].codecPrivate.size(), 19u);  // an OpusHead
}

TEST(MatroskaClip, LacedAudioOfMkvmergeSplitsAsFfprobeSplitsIt) {
  // mkvmerge laces MP3 frames, several to a block; ffmpeg never laces.
  if (runCommand("command -v mkvmerge").status != 0) GTEST_SKIP() << "no mkvmerge";
  const std::string video = cachedClip("matroska-lacing.h264",
                                       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                       "-c:v libx264 -preset veryfast -g 25 -f h264");
  const std::string audio =
      cachedClip("matroska-lacing.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -c:a libmp3lame -f mp3");
  const std::string merged = scratchPath("laced.mkv");
  const CommandResult made = runCommand("mkvmerge -q -o " + shellQuote(merged) + " " + shellQuote(video) + " " + shellQuote(audio));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::vector<Packet> packets = probePackets(merged);
  const MatroskaContents read = readFile(merged);
  ASSERT_EQ(read.frames.size(), packets.size());
  // In file order, track by track: the same sizes, from the same block.
  std::map<std::uint64_t, std::vector<const Packet*>> probed;
  std::map<std::uint64_t, std::vector<const MatroskaFrame*>> found;
  for (const Packet& packet : packets) probed[packet.track].push_back(&packet);
  for (const MatroskaFrame& frame : read.frames) found[frame.track].push_back(&frame);
  ASSERT_EQ(found.size(), 2u);
  std::size_t laced = 0;
  for (const auto& [track, frames] : found) {
    ASSERT_EQ(frames.size(), probed[track].size()) << track;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Packet& packet = *probed[track][i];
      EXPECT_EQ(frames[i]->size, packet.size) << track << " " << i;
      EXPECT_EQ(frames[i]->blockOffset, packet.pos) << track << " " << i;
      if (frames[i]->offset != packet.payload()) ++laced;
    }
  }
  EXPECT_GT(laced, 100u);
}
