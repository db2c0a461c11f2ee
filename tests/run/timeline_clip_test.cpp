// SPDX-License-Identifier: GPL-2.0-or-later
// Keeping the timeline (-l -a) on partly fetched downloads: 64 KiB pieces
// zero-filled at random all over the file, or many small holes, with and
// without the head. Every kept picture and audio packet must play at its
// original time (after a lost head, counted from the preview's first kept
// moment), the intact sound must be kept, and the preview must last as long
// as the original (less the head).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/real_footage.h"
#include "support/test_bytes.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 25.0;
constexpr double kSmallFrame = 125.0 / 2997.0;  // the small clip's
constexpr std::size_t kPiece = 65536;

// 40 s of grainy footage with a noise sound track (every packet differs),
// a keyframe every 250 frames, MP3 at 128 kbit/s.
std::string timelineClip(const std::string& codec, const std::string& videoArgs) {
  return cachedClip("timeline-" + codec + "-mp3.avi",
                    "-f lavfi -i \"testsrc2=size=512x384:rate=25:duration=40,noise=alls=8\" "
                    "-f lavfi -i \"anoisesrc=sample_rate=44100:duration=40:amplitude=0.3:seed=7\" " +
                        videoArgs + " -g 250 -q:v 4 -c:a libmp3lame -b:a 128k -ac 2");
}

constexpr char kMp3[] = "-c:a libmp3lame -b:a 128k";

// 11 s at 23.976 frames per second, whose layer clock counts 2997 ticks a
// second and 125 a frame, with MP3 sound (or `audioArgs`); `videoArgs`
// picks the encoder.
std::string smallClip(const std::string& name, const std::string& videoArgs, const std::string& audioArgs = kMp3) {
  return cachedClip("timeline-" + name + ".avi",
                    "-f lavfi -i \"testsrc2=size=320x240:rate=2997/125:duration=11,noise=alls=8\" "
                    "-f lavfi -i \"anoisesrc=sample_rate=48000:duration=11:amplitude=0.3:seed=5\" " +
                        videoArgs + " -g 100 -q:v 4 " + audioArgs);
}

// Real footage (opencv-doc's examples) as it is, or re-encoded by ffmpeg
// with `args`; "" when opencv-doc is missing.
std::string realClip(const std::string& name, const char* source, const std::string& args) {
  const std::string path = realFootage(source);
  if (path.empty() || args.empty()) return path;
  return cachedClip("real-" + name + ".avi", "-i " + shellQuote(path) + " " + args);
}

// Pieces zeroed with probability `percent` from a fixed seed; the first
// piece (the header and the first frames) zeroed only when asked.
Bytes withMissingPieces(Bytes bytes, unsigned percent, bool zeroHead) {
  std::mt19937 draw(2026);
  for (std::size_t piece = 0; piece * kPiece < bytes.size(); ++piece) {
    const bool missing = draw() % 100 < percent;
    if (piece == 0 ? zeroHead : missing) zeroRange(bytes, piece * kPiece, std::min(kPiece, bytes.size() - piece * kPiece));
  }
  return bytes;
}

// `count` holes of `size` bytes spread evenly between the first and last
// 64 KiB.
Bytes withHoles(Bytes bytes, unsigned count, std::size_t size) {
  const std::size_t first = kPiece, last = bytes.size() - kPiece;
  for (unsigned i = 0; i < count; ++i) zeroRange(bytes, first + (last - first) * i / count, size);
  return bytes;
}

// Decoded pictures (time in seconds -> hash) or audio packets as ffmpeg and
// ffprobe list them.
std::multimap<std::string, double> pictureTimes(const std::string& path, double frameSeconds) {
  // The decoder's complaints go elsewhere: written to the same pipe, they
  // may land inside a frame line.
  const CommandResult r = runCommand("ffmpeg -v error -i " + shellQuote(path) +
                                     " -map 0:v -fps_mode passthrough -f framemd5 - 2>/dev/null");
  std::multimap<std::string, double> times;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    // Frame lines only.
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    std::string stream, dts, pts, duration, size, hash;
    std::getline(fields, stream, ',');
    std::getline(fields, dts, ',');
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    std::getline(fields, size, ',');
    std::getline(fields, hash, ',');
    times.emplace(hash, std::stod(pts) * frameSeconds);
  }
  return times;
}

std::multimap<std::string, double> audioPacketTimes(const std::string& path) {
  const CommandResult r = runCommand("ffprobe -v error -select_streams a -show_entries packet=pts_time,data_hash "
                                     "-show_data_hash MD5 -of csv=p=0 " + shellQuote(path));
  std::multimap<std::string, double> times;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    times.emplace(line.substr(comma + 1), std::stod(line.substr(0, comma)));
  }
  return times;
}

// The original time less the kept time of the pictures both have once, the
// median: where the preview's start lies in the original.
double medianShift(const std::multimap<std::string, double>& original, const std::multimap<std::string, double>& kept) {
  std::vector<double> shifts;
  for (const auto& [hash, time] : kept) {
    if (original.count(hash) == 1) shifts.push_back(original.find(hash)->second - time);
  }
  if (shifts.empty()) return 0.0;
  std::nth_element(shifts.begin(), shifts.begin() + shifts.size() / 2, shifts.end());
  return shifts[shifts.size() / 2];
}

// The largest distance from a kept item's time (plus `shift`) to its nearest
// original time; infinity for an item the original does not have, unless
// such items are `filler` (the silence put in for lost sound).
double worstOffset(const std::multimap<std::string, double>& original, const std::multimap<std::string, double>& kept,
                   double shift, bool filler = false) {
  double worst = 0.0;
  for (const auto& [hash, time] : kept) {
    if (filler && original.count(hash) == 0) continue;
    double nearest = INFINITY;
    for (auto [at, end] = original.equal_range(hash); at != end; ++at) {
      nearest = std::min(nearest, std::fabs(at->second - time - shift));
    }
    worst = std::max(worst, nearest);
  }
  return worst;
}

std::size_t countTag(const std::vector<IndexedChunk>& index, const std::string& tag) {
  std::size_t n = 0;
  for (const IndexedChunk& c : index) n += c.tag == tag ? 1 : 0;
  return n;
}

struct Case {
  std::string name;
  std::string codec;
  std::string videoArgs;
  unsigned percent;      // of the 64 KiB pieces missing
  std::size_t zeroHead;  // bytes lost at the head
  bool holes;            // the small clip with 40 holes of 4 KiB instead
  bool audio;  // -a: the sound is kept and clocks the holes
  // How far a kept picture and a kept audio packet may lie from their
  // original time, in seconds.
  double pictureTolerance;
  double audioTolerance;
  const char* audioArgs = kMp3;  // the small clip's sound
  // Real footage instead, re-encoded with these arguments (none: as it is),
  // at its own frame rate.
  const char* source = nullptr;
  const char* sourceArgs = "";
  double frameSeconds = 0;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char kXvid[] = "-c:v mpeg4 -vtag XVID";
const char kMegamindXvidMp3[] = "-c:v libxvid -q:v 4 -g 100 -c:a libmp3lame -b:a 128k";
constexpr double kVtestFrame = 0.1;
const char kVtestMp3[] =
    "-f lavfi -i \"anoisesrc=sample_rate=44100:amplitude=0.2:seed=3\" -map 0:v -map 1:a -c:v copy "
    "-c:a libmp3lame -b:a 128k -shortest";
const char kDiv3[] = "-c:v msmpeg4 -vtag DIV3";

class TimelineClip : public testing::TestWithParam<Case> {};

TEST_P(TimelineClip, KeptPicturesAndSoundPlayAtTheirOriginalTime) {
  const Case& c = GetParam();
  const bool small = c.holes;
  const bool real = c.source != nullptr;
  const double frameSeconds = real ? c.frameSeconds : small ? kSmallFrame : kFrameSeconds;
  const std::string clip = real    ? realClip(c.name, c.source, c.sourceArgs)
                           : small ? smallClip(c.name, c.videoArgs, c.audioArgs)
                                   : timelineClip(c.codec, c.videoArgs);
  if (clip.empty()) GTEST_SKIP() << "opencv-doc's example clips are missing";
  const Bytes original = readFileBytes(clip);
  Bytes damaged = small ? withHoles(original, 40, 4096) : withMissingPieces(original, c.percent, c.zeroHead == kPiece);
  zeroRange(damaged, 0, c.zeroHead);
  const std::string in = saveScratch("timeline-" + c.name + ".avi", damaged);
  const std::string out = scratchPath("timeline-" + c.name + "-preview.avi");
  std::vector<std::string> args = {in, out, "-l"};
  if (c.audio) args.push_back("-a");
  // Real footage's picture size and rate are found in it.
  if (c.zeroHead > 0) args.insert(args.end(), {"-c", c.codec});
  if (c.zeroHead > 0 && !real) args.insert(args.end(), {"-h", "512", "-v", "384", "-r", "25"});
  const CommandResult run = runKinotrail(args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "frames kept as dropped frames")) << run.output;

  const DecodeReport decoded = decodeWithFfmpeg(out);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");

  const auto originalPictures = pictureTimes(clip, frameSeconds);
  const auto keptPictures = pictureTimes(out, frameSeconds);
  ASSERT_FALSE(keptPictures.empty());
  // The preview starts at its first kept moment: after a lost head, that
  // is where its times count from.
  const double shift = c.zeroHead > 0 ? medianShift(originalPictures, keptPictures) : 0.0;
  EXPECT_LE(worstOffset(originalPictures, keptPictures, shift), c.pictureTolerance + 1e-6);

  const std::vector<IndexedChunk> previewIndex = readAviIndex(out);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  const double originalFrames = static_cast<double>(countTag(index, "00dc")) - std::round(shift / frameSeconds);
  EXPECT_NEAR(static_cast<double>(countTag(previewIndex, "00dc")), originalFrames, originalFrames / 100);
  if (!c.audio) {
    EXPECT_EQ(countTag(previewIndex, "01wb"), 0u);
    return;
  }

  // Audio chunks the damage left whole, against the audio packets kept.
  std::size_t intactAudio = 0;
  for (const IndexedChunk& chunk : index) {
    if (chunk.tag != "01wb") continue;
    const std::size_t end = std::size_t{chunk.tagOffset} + 8 + chunk.size;
    intactAudio += std::equal(original.begin() + chunk.tagOffset, original.begin() + end, damaged.begin() + chunk.tagOffset);
  }
  const auto originalAudio = audioPacketTimes(clip);
  const auto keptAudio = audioPacketTimes(out);
  std::size_t keptOriginal = 0;
  for (const auto& packet : keptAudio) keptOriginal += originalAudio.count(packet.first) > 0 ? 1 : 0;
  EXPECT_GE(keptOriginal, intactAudio * 9 / 10) << "of " << intactAudio << " intact";
  EXPECT_LE(worstOffset(originalAudio, keptAudio, shift, true), c.audioTolerance + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    MissingPieces, TimelineClip,
    // MPEG-4 counts a hole's frames from the picture time stamps: within a
    // frame. Div3 estimates them from the holes' sizes.
    testing::Values(Case{"xvid10", "xvid", kXvid, 10, 0, false, true, kFrameSeconds, kFrameSeconds},
                    // With 30 % gone the sound after a hole may start two MP3
                    // frames (52 ms) off.
                    Case{"xvid30", "xvid", kXvid, 30, 0, false, true, kFrameSeconds, 0.053},
                    Case{"xvid10head", "xvid", kXvid, 10, kPiece, false, true, kFrameSeconds, kFrameSeconds},
                    // After a lost head the sound's place beside the picture is
                    // estimated from the interleave: within a quarter frame more.
                    Case{"xvid30head", "xvid", kXvid, 30, kPiece, false, true, kFrameSeconds, 0.063},
                    // Only the head lost, over four seconds of it: the sound
                    // stays beside the picture from the first kept moment on.
                    Case{"xvid_head", "xvid", kXvid, 0, 1500000, false, true, kFrameSeconds, kFrameSeconds},
                    // 40 small holes on a clock of 125 ticks a frame; the sound
                    // after a hole within two MP3 frames (48 ms).
                    Case{"xvid_holes", "xvid", kXvid, 0, 0, true, true, kSmallFrame, 0.049},
                    // AC-3 is filled with silent frames of its own: within one.
                    Case{"xvid_ac3_holes", "xvid", kXvid, 0, 0, true, true, kSmallFrame, 0.033, "-c:a ac3 -b:a 192k"},
                    Case{"div3_10", "div3", kDiv3, 10, 0, false, true, 3 * kFrameSeconds, 0.25},
                    Case{"div3_30", "div3", kDiv3, 30, 0, false, true, 7 * kFrameSeconds, 0.5},
                    Case{"div3_10head", "div3", kDiv3, 10, kPiece, false, true, 5 * kFrameSeconds, 0.25},
                    Case{"div3_30head", "div3", kDiv3, 30, kPiece, false, true, 5 * kFrameSeconds, 0.35},
                    // Without sound the holes are counted at the mean bytes per frame.
                    Case{"xvid10silent", "xvid", kXvid, 10, 0, false, false, kFrameSeconds, 0},
                    Case{"div3_10silent", "div3", kDiv3, 10, 0, false, false, 3 * kFrameSeconds, 0},
                    // A film as it was shipped: Xvid with packed B-VOPs at
                    // 2997/125, AC-3 in chunks of 1001 bytes that cut its
                    // frames (only whole frames go on), the first chunk
                    // loading half a second of sound ahead.
                    Case{"megamind_holes", "xvid", "", 0, 0, true, true, kSmallFrame, 0.033, kMp3, "Megamind.avi", "",
                         kSmallFrame},
                    // Re-encoded with libxvid and MP3: its head lost, then
                    // also 40 holes.
                    Case{"megamind_head", "xvid", "", 0, 200000, false, true, kSmallFrame, kSmallFrame, kMp3,
                         "Megamind.avi", kMegamindXvidMp3, kSmallFrame},
                    Case{"megamind_mp3_holes", "xvid", "", 0, 0, true, true, kSmallFrame, 0.049, kMp3, "Megamind.avi",
                         kMegamindXvidMp3, kSmallFrame},
                    // A street camera in MS MPEG-4 v3 at 10 frames a second,
                    // with an MP3 track: no time stamps, counted by size, so
                    // the sound keeps to the picture as far as it is off.
                    Case{"vtest_div3_10", "div3", "", 10, 0, false, true, 3 * kVtestFrame, 3 * kVtestFrame, kMp3,
                         "vtest.avi",
                         kVtestMp3, kVtestFrame}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

namespace {

// B-pictures are shown out of their order (ffmpeg's), or packed into one
// chunk with the picture decoded ahead of them (libxvid), and one hole may
// swallow several seconds (turns of the layer's clock): the holes' frames
// still come out of the time stamps, so the preview lasts as the original.
TEST(TimelineHoles, CountedFromTheTimeStamps) {
  const struct {
    const char* name;
    const char* encoder;
    unsigned holes;
    std::size_t size;
    const char* source = nullptr;  // real footage instead, re-encoded with `encoder` unless it is null
  } cases[] = {
      {"xvid_b", "-c:v mpeg4 -vtag XVID -bf 2", 40, 4096},
      {"libxvid_b", "-c:v libxvid -bf 2", 40, 4096},
      {"xvid_long", "-c:v mpeg4 -vtag XVID", 1, 400000},
      {"libxvid_long", "-c:v libxvid -bf 2", 1, 400000},
      // A film as shipped: Xvid, packed B-VOPs, 2997 ticks a second and 125
      // a frame, AC-3.
      {"megamind", nullptr, 40, 4096, "Megamind.avi"},
      {"megamind_long", nullptr, 1, 250000, "Megamind.avi"},
      // H.264 with B-pyramids: counted by the pictures' order counts.
      {"megamind_h264", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 26 -c:a aac -b:a 128k", 10, 4096,
       "Megamind.avi"},
  };
  for (const auto& c : cases) {
    const std::string clip = c.source != nullptr ? realClip(c.name, c.source, c.encoder != nullptr ? c.encoder : "")
                                                 : smallClip(c.name, c.encoder);
    if (clip.empty()) continue;  // opencv-doc's example clips are missing
    const Bytes original = readFileBytes(clip);
    ASSERT_GT(original.size(), 4 * c.size) << c.name;
    const std::string in = saveScratch(std::string("timeline-") + c.name + "-holes.avi",
                                       c.holes == 1 ? [&] {
                                         Bytes b = original;
                                         zeroRange(b, b.size() / 3, c.size);
                                         return b;
                                       }()
                                                    : withHoles(original, c.holes, c.size));
    const std::string out = scratchPath(std::string("timeline-") + c.name + "-holes-preview.avi");
    const CommandResult run = runKinotrail({in, out, "-l", "-a"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "(counted from the picture time stamps)")) << c.name << run.output;
    const double frames = static_cast<double>(countTag(readAviIndex(clip), "00dc"));
    EXPECT_NEAR(static_cast<double>(countTag(readAviIndex(out), "00dc")), frames, 2.0) << c.name;
  }
}

// A keyframe larger than a download's piece, one piece of it zeroed with
// its tags spared: it is not copied (its size alone would pass), and the
// chain resumes at the next keyframe, with and without the timeline.
TEST(TimelineHoles, KeyframeWithAZeroedPieceIsNotCopied) {
  const std::string clip = cachedClip("zero-piece-xvid.avi",
                                      "-f lavfi -i \"testsrc2=size=1280x720:rate=25:duration=3,noise=alls=20\" "
                                      "-c:v mpeg4 -vtag XVID -g 25 -q:v 2 -an");
  const Bytes original = readFileBytes(clip);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  std::vector<IndexedChunk> keys;
  for (const IndexedChunk& c : index) {
    if (c.keyframe()) keys.push_back(c);
  }
  ASSERT_GE(keys.size(), 3u);
  ASSERT_GT(keys[1].size, 3 * kPiece) << "the keyframe must span a piece";
  Bytes damaged = original;
  zeroRange(damaged, keys[1].tagOffset + 8 + kPiece, kPiece);
  const std::string in = saveScratch("zero-piece-xvid-damaged.avi", damaged);
  for (const bool timeline : {false, true}) {
    const std::string out = scratchPath(timeline ? "zero-piece-l.avi" : "zero-piece.avi");
    std::vector<std::string> args = {in, out};
    if (timeline) args.push_back("-l");
    const CommandResult run = runKinotrail(args);
    ASSERT_EQ(run.status, 0) << run.output;
    const DecodeReport decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.errors, "") << "timeline " << timeline;
    std::size_t keysKept = 0, written = 0;
    for (const IndexedChunk& c : readAviIndex(out)) {
      keysKept += c.keyframe() ? 1 : 0;
      written += c.tag == "00dc" && c.size > 0 ? 1 : 0;
    }
    EXPECT_EQ(keysKept, keys.size() - 1) << "timeline " << timeline;
    // The damaged keyframe's group is gone, every other picture kept.
    EXPECT_EQ(written, countTag(index, "00dc") - 25) << "timeline " << timeline;
  }
}

}  // namespace

namespace {

// Pictures of `path` that decode exactly as a picture of the original.
std::size_t correctPictures(const std::string& path, const std::multimap<std::string, double>& original) {
  std::size_t correct = 0;
  for (const auto& picture : pictureTimes(path, kSmallFrame)) correct += original.count(picture.first) > 0 ? 1 : 0;
  return correct;
}

struct PeerCase {
  const char* name;
  const char* args;  // ffmpeg's, for the sound at 48 kHz and the codecs
  const char* picture = "size=320x240:rate=2997/125:duration=11";  // testsrc2's
  double seconds = 11;
  // Real footage instead, re-encoded with `args` unless they are empty.
  const char* source = nullptr;
  // The preview lasts as long as the original, within 1 %, the holes'
  // frames counted within two.
  bool lastsAsLong = false;
};

std::string peerClip(const PeerCase& c) {
  if (c.source != nullptr) return realClip(std::string("peer-") + c.name, c.source, c.args);
  const std::string seconds = std::to_string(static_cast<int>(c.seconds));
  return cachedClip(std::string("peer-") + c.name + ".avi",
                    std::string("-f lavfi -i \"testsrc2=") + c.picture + ",noise=alls=8:allf=t\" " +
                        "-f lavfi -i \"anoisesrc=sample_rate=48000:duration=" + seconds + ":amplitude=0.3:seed=5\" " +
                        c.args);
}

// Where the picture ends (the stream header's length) and where the sound
// does (its last packet's end).
double videoSeconds(const std::string& path) { return std::atof(probeStreamField(path, "v:0", "duration").c_str()); }

double audioSeconds(const std::string& path) {
  const CommandResult r = runCommand("ffprobe -v quiet -select_streams a:0 -show_entries packet=pts_time,duration_time "
                                     "-of csv=p=0 " + shellQuote(path));
  double end = 0.0;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    end = std::max(end, std::atof(line.c_str()) + std::atof(line.c_str() + comma + 1));
  }
  return end;
}

// 40 holes of 4 KiB: the preview holds at least as many exact pictures as
// ffmpeg's stream copy of the same damage (whose index survived), decodes
// without an error, and its sound lost as much time as its picture.
TEST(TimelineHoles, AsManyCorrectPicturesAsAStreamCopy) {
  const PeerCase cases[] = {
      {"xvid_ac3", "-c:v mpeg4 -vtag XVID -g 100 -q:v 4 -c:a ac3 -b:a 192k"},
      {"xvid_b_ac3", "-c:v mpeg4 -vtag XVID -bf 2 -g 100 -q:v 4 -c:a ac3 -b:a 192k"},
      {"xvid_b_mp3", "-c:v mpeg4 -vtag XVID -bf 2 -g 50 -q:v 4 -c:a libmp3lame -b:a 128k"},
      // Packed: a damaged B-VOP behind a whole P-VOP or I-VOP leaves that
      // picture, also when the hole runs on past the chunk.
      {"libxvid_b_ac3", "-c:v libxvid -bf 2 -g 100 -q:v 4 -c:a ac3 -b:a 192k"},
      // A hole every five frames or so: each one's reference pictures told
      // by frame_num, the others estimated from the bytes they leave.
      {"h264_aac", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 28 -c:a aac -b:a 128k",
       "size=320x240:rate=2997/125:duration=11", 11, nullptr, true},
      // Holes that take sound and pictures of nal_ref_idc 0 with their
      // tags: the next picture's frame_num shows no reference was lost.
      {"h264_aac_360", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 26 -c:a aac -b:a 128k",
       "size=640x360:rate=2997/125:duration=20", 20},
      // Two sound streams: the second one's chunks belong to no stream of
      // the preview and break nothing. A hole takes the start code of a
      // B-VOP: its place between the reference pictures tells what it was.
      {"dual_audio", "-f lavfi -i \"sine=frequency=300:sample_rate=44100:duration=11\" -map 0 -map 1 -map 2 "
                     "-c:v mpeg4 -vtag XVID -bf 2 -g 50 -q:v 4 -c:a:0 ac3 -b:a:0 192k -c:a:1 libmp3lame -b:a:1 128k"},
      // Real footage: the film as shipped (Xvid, AC-3 in chunks that cut
      // its frames), the street camera in MS MPEG-4 v3 with MP3, and the
      // film in H.264 + AAC.
      {"megamind", "", nullptr, 11, "Megamind.avi"},
      {"vtest_mp3", kVtestMp3, nullptr, 80, "vtest.avi"},
      {"megamind_h264", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 26 -c:a aac -b:a 128k", nullptr, 11,
       "Megamind.avi"},
  };
  for (const PeerCase& c : cases) {
    const std::string clip = peerClip(c);
    if (clip.empty()) continue;  // opencv-doc's example clips are missing
    const std::string in = saveScratch(std::string("peer-") + c.name + "-holes.avi", withHoles(readFileBytes(clip), 40, 4096));
    const std::string out = scratchPath(std::string("peer-") + c.name + "-preview.avi");
    const std::string copy = scratchPath(std::string("peer-") + c.name + "-copy.avi");
    const CommandResult run = runKinotrail({in, out, "-l", "-a"});
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    runCommand("ffmpeg -v quiet -y -i " + shellQuote(in) + " -map 0 -c copy " + shellQuote(copy));
    const auto original = pictureTimes(clip, kSmallFrame);
    const std::size_t ours = correctPictures(out, original), theirs = correctPictures(copy, original);
    EXPECT_GT(theirs, 0u) << c.name;
    EXPECT_GE(ours, theirs) << c.name;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "") << c.name;
    // Sound ahead of the picture at the end as in the original, within
    // two frames of the picture (the holes' counts may each be a frame
    // off); sound without fill would be ahead by all the holes took.
    const double lead = audioSeconds(out) - videoSeconds(out);
    const double originalLead = audioSeconds(clip) - videoSeconds(clip);
    EXPECT_NEAR(lead, originalLead, 2 * kSmallFrame) << c.name;
    if (c.lastsAsLong) {
      EXPECT_NEAR(videoSeconds(out), videoSeconds(clip), videoSeconds(clip) / 100) << c.name << run.output;
      EXPECT_NEAR(static_cast<double>(countTag(readAviIndex(out), "00dc")),
                  static_cast<double>(countTag(readAviIndex(clip), "00dc")), 2.0)
          << c.name;
    }
  }
}

// A hole through sound and the head of the stream's first B-VOP, before
// any B-VOP was read: the reference pictures' time stamps on both sides
// tell that it took that B-VOP alone, and the chain holds.
TEST(TimelineHoles, HoleThroughTheFirstBPicture) {
  const std::string clip =
      peerClip({"xvid_b_ac3", "-c:v mpeg4 -vtag XVID -bf 2 -g 100 -q:v 4 -c:a ac3 -b:a 192k"});
  Bytes bytes = readFileBytes(clip);
  // The first video chunk that opens with a B-VOP: tag, size, start code.
  constexpr std::size_t kVopTypeAt = 12;
  std::size_t tag = 0;
  for (std::size_t i = 0; i + kVopTypeAt < bytes.size() && tag == 0; ++i) {
    if (std::memcmp(&bytes[i], "00dc", 4) == 0 && std::memcmp(&bytes[i + 8], "\x00\x00\x01\xb6", 4) == 0 &&
        bytes[i + kVopTypeAt] >> 6 == 2) {
      tag = i;
    }
  }
  ASSERT_GT(tag, 300u);
  zeroRange(bytes, tag - 300, 2348);
  const std::string in = saveScratch("first-b-holes.avi", bytes);
  const std::string out = scratchPath("first-b-preview.avi");
  const std::string copy = scratchPath("first-b-copy.avi");
  const CommandResult run = runKinotrail({in, out, "-l", "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 of them lost in 1 hole (counted from the picture time stamps)"), std::string::npos)
      << run.output;
  runCommand("ffmpeg -v quiet -y -i " + shellQuote(in) + " -map 0 -c copy " + shellQuote(copy));
  const auto original = pictureTimes(clip, kSmallFrame);
  EXPECT_GE(correctPictures(out, original), correctPictures(copy, original));
  EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
}

}  // namespace

namespace {

// An H.264 reference picture whose tag alone a hole took: its size and its
// bytes are whole, so it is found in the hole and written, and the
// pictures after it still decode exactly.
TEST(TimelineHoles, PictureWithoutItsTagIsWritten) {
  const std::string clip =
      peerClip({"h264_aac", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 28 -c:a aac -b:a 128k"});
  Bytes bytes = readFileBytes(clip);
  // The movie list's chunks in order: the first predicted reference picture
  // (a non-IDR slice of nal_ref_idc other than 0) after sound, past the
  // first second.
  std::size_t at = 0;
  for (std::size_t i = 0; i + 4 < bytes.size() && at == 0; ++i) {
    if (std::memcmp(&bytes[i], "movi", 4) == 0) at = i + 4;
  }
  ASSERT_GT(at, 0u);
  std::size_t target = 0, videoChunks = 0;
  bool afterSound = false;
  while (at + 8 < bytes.size() && target == 0) {
    const std::uint32_t size = le32(bytes, at + 4);
    if (std::memcmp(&bytes[at], "00dc", 4) == 0) {
      // First NAL header after a four-byte start code.
      const std::uint8_t nal = size > 5 ? bytes[at + 12] : 0;
      if (++videoChunks > 30 && afterSound && (nal & 0x1F) == 1 && (nal & 0x60) != 0) target = at;
      afterSound = false;
    } else {
      afterSound = std::memcmp(&bytes[at], "01wb", 4) == 0;
    }
    at += 8 + size + (size & 1);
  }
  ASSERT_GT(target, 0u);
  zeroRange(bytes, target, 4);
  const std::string in = saveScratch("tagless-holes.avi", bytes);
  const std::string out = scratchPath("tagless-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-l", "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto original = pictureTimes(clip, kSmallFrame);
  EXPECT_EQ(correctPictures(out, original), original.size());
  EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
}

}  // namespace

namespace {

// A hole right after a chunk of the sound stream the preview leaves out:
// the pictures it took are still counted, so the preview lasts as long
// as the original.
TEST(TimelineHoles, HoleAfterAChunkOfAnotherStreamIsCounted) {
  const std::string clip = peerClip(
      {"dual_audio", "-f lavfi -i \"sine=frequency=300:sample_rate=44100:duration=11\" -map 0 -map 1 -map 2 "
                     "-c:v mpeg4 -vtag XVID -bf 2 -g 50 -q:v 4 -c:a:0 ac3 -b:a:0 192k -c:a:1 libmp3lame -b:a:1 128k"});
  Bytes bytes = readFileBytes(clip);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 4 < bytes.size() && at == 0; ++i) {
    if (std::memcmp(&bytes[i], "movi", 4) == 0) at = i + 4;
  }
  ASSERT_GT(at, 0u);
  // The first second-stream chunk past the first 100 KB with a video chunk
  // next: the hole starts at its end and takes that video chunk's tag.
  std::size_t holeAt = 0;
  while (at + 8 < bytes.size() && holeAt == 0) {
    const std::uint32_t size = le32(bytes, at + 4);
    const std::size_t next = at + 8 + size + (size & 1);
    if (at > 100000 && std::memcmp(&bytes[at], "02wb", 4) == 0 && next + 4 < bytes.size() &&
        std::memcmp(&bytes[next], "00dc", 4) == 0) {
      holeAt = next;
    }
    at = next;
  }
  ASSERT_GT(holeAt, 0u);
  zeroRange(bytes, holeAt, 4096);
  const std::string in = saveScratch("other-stream-hole.avi", bytes);
  const std::string out = scratchPath("other-stream-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-l", "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NEAR(videoSeconds(out), videoSeconds(clip), kSmallFrame / 2) << run.output;
  EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
}

}  // namespace

namespace {

// A hole that begins right at the end of a picture's chunk, taking the tag
// of the sound chunk after it: the picture's own bytes are whole, so it is
// kept, and the pictures after it with it.
TEST(TimelineHoles, PictureEndingAtAHoleIsKept) {
  const std::string clip = peerClip({"xvid_ac3", "-c:v mpeg4 -vtag XVID -g 100 -q:v 4 -c:a ac3 -b:a 192k"});
  Bytes bytes = readFileBytes(clip);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 4 < bytes.size() && at == 0; ++i) {
    if (std::memcmp(&bytes[i], "movi", 4) == 0) at = i + 4;
  }
  ASSERT_GT(at, 0u);
  // The first picture past the 30th followed by sound.
  std::size_t holeAt = 0, videoChunks = 0;
  while (at + 8 < bytes.size() && holeAt == 0) {
    const std::uint32_t size = le32(bytes, at + 4);
    const std::size_t next = at + 8 + size + (size & 1);
    if (std::memcmp(&bytes[at], "00dc", 4) == 0 && ++videoChunks > 30 && next + 4 < bytes.size() &&
        std::memcmp(&bytes[next], "01wb", 4) == 0) {
      holeAt = next;
    }
    at = next;
  }
  ASSERT_GT(holeAt, 0u);
  zeroRange(bytes, holeAt, 2048);
  const std::string in = saveScratch("end-hole.avi", bytes);
  const std::string out = scratchPath("end-hole-preview.avi");
  const std::string copy = scratchPath("end-hole-copy.avi");
  const CommandResult run = runKinotrail({in, out, "-l", "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  runCommand("ffmpeg -v quiet -y -i " + shellQuote(in) + " -map 0 -c copy " + shellQuote(copy));
  const auto original = pictureTimes(clip, kSmallFrame);
  EXPECT_GE(correctPictures(out, original), correctPictures(copy, original));
  EXPECT_EQ(decodeWithFfmpeg(out).errors, "");
}

}  // namespace

namespace {

// The slice NAL unit's header byte of an H.264 chunk's payload (after its
// first start code), 0 for none.
std::uint8_t sliceHeader(const Bytes& bytes, std::size_t payload, std::size_t size) {
  for (std::size_t i = payload; i + 3 < payload + size; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const std::uint8_t type = bytes[i + 3] & 0x1F;
    if (type == 1 || type == 5) return bytes[i + 3];
  }
  return 0;
}

// A hole that takes exactly so many reference pictures (nal_ref_idc other
// than 0) and so many others, with the sound between them: frame_num after
// it tells the reference pictures, and the bytes left the others, so the
// hole's frames are counted exactly.
TEST(TimelineHoles, ReferenceAndOtherPicturesOfAHoleAreCounted) {
  const std::string clip =
      peerClip({"h264_aac", "-c:v libx264 -bf 3 -g 50 -preset fast -crf 28 -c:a aac -b:a 128k"});
  const Bytes original = readFileBytes(clip);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  const std::size_t frames = countTag(index, "00dc");
  const struct {
    unsigned references, others;
  } cases[] = {{1, 0}, {2, 0}, {0, 2}, {1, 1}, {1, 2}, {2, 1}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.references) + "-" + std::to_string(c.others);
    // The first run of that many pictures in the file, past the first 30
    // and before the last 30, that holds no IDR picture.
    std::size_t first = 0, last = 0, video = 0;
    for (std::size_t i = 0; i < index.size() && last == 0; ++i) {
      if (index[i].tag != "00dc" || ++video <= 30 || video + 30 > frames) continue;
      unsigned references = 0, others = 0;
      std::size_t j = i;
      for (; j < index.size() && references + others < c.references + c.others; ++j) {
        if (index[j].tag != "00dc") continue;
        const std::uint8_t slice = sliceHeader(original, index[j].tagOffset + 8, index[j].size);
        if (slice == 0 || (slice & 0x1F) == 5) break;
        (slice & 0x60) != 0 ? ++references : ++others;
      }
      if (references == c.references && others == c.others) {
        first = i;
        last = j - 1;
      }
    }
    ASSERT_GT(last, 0u) << name;
    Bytes bytes = original;
    const std::size_t end = index[last].tagOffset + 8 + index[last].size + (index[last].size & 1);
    zeroRange(bytes, index[first].tagOffset, end - index[first].tagOffset);
    const std::string in = saveScratch("references-hole-" + name + ".avi", bytes);
    const std::string out = scratchPath("references-hole-" + name + "-preview.avi");
    const CommandResult run = runKinotrail({in, out, "-l", "-a"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, std::to_string(c.references + c.others) + " of them lost in 1 hole"))
        << name << run.output;
    EXPECT_EQ(countTag(readAviIndex(out), "00dc"), frames) << name;
    EXPECT_EQ(decodeWithFfmpeg(out).errors, "") << name;
  }
}

}  // namespace
