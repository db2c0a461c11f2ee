// SPDX-License-Identifier: GPL-2.0-or-later
// Matroska downloads previewed from their blocks: intact, with the head
// (and its track entries) lost, holed and cut, held against what ffmpeg
// decodes from the intact file. H.264 goes into an AVI preview, VP9 with
// Opus into a WebM one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/real_footage.h"

namespace {

// 4 s of noisy footage, x264 with B-frames and a keyframe every 25 frames.
// The parameter sets are repeated in the keyframes, as they must be for a
// file that lost its track entries to be previewed.
const char kVideo[] =
    "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4,noise=alls=8:allf=t "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 "
    "-c:v libx264 -preset veryfast -crf 23 -bf 2 -g 25 -pix_fmt yuv420p ";
const char kRepeatedHeaders[] = "-x264-params scenecut=0:repeat-headers=1 ";

const char kVp9Video[] =
    "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4,noise=alls=8:allf=t "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 "
    "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 2M ";

struct ClipCase {
  const char* name;
  const char* encoding;  // ffmpeg's switches after the inputs
  const char* codec;     // what ffprobe names the preview's audio
  const char* preview;   // the preview's extension: what it is written as
};
const ClipCase kClips[] = {
    {"x264-ac3.mkv", "-c:a ac3 -b:a 128k -f matroska", "ac3", ".avi"},
    {"x264-aac.mkv", "-c:a aac -b:a 128k -f matroska", "aac", ".avi"},
    {"vp9-opus-2m.webm", "-c:a libopus -f webm", "opus", ".webm"},
};

std::string clipOf(const ClipCase& c) {
  const bool vp9 = std::string(c.preview) == ".webm";
  return cachedClip(c.name, vp9 ? std::string(kVp9Video) + c.encoding
                                : std::string(kVideo) + kRepeatedHeaders + c.encoding);
}

std::vector<std::string> pictures(const std::string& path) { return framemd5s(path, "-map 0:v:0"); }
std::vector<std::string> audioPackets(const std::string& path) { return framemd5s(path, "-map 0:a:0 -c copy"); }

using Packet = ProbedPacket;
// The intact file's packets in file order (ffprobe's pos is the block's).
std::vector<Packet> packetsOf(const std::string& path) {
  std::vector<Packet> packets = packetsInFile(path);
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  return packets;
}

using Holes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Pictures a preview can hold whole: from the first keyframe not hit, each
// group's pictures up to its first one hit (a block's header stands a few
// bytes before ffprobe's pos, which the margin covers).
std::size_t decodablePictures(const std::vector<Packet>& packets, const Holes& holes, std::uint64_t end) {
  constexpr std::uint64_t kHeaderMargin = 16;
  const auto hit = [&](const Packet& p) {
    if (p.pos + p.size > end) return true;
    const std::uint64_t blockStart = p.pos > kHeaderMargin ? p.pos - kHeaderMargin : 0;
    for (const auto& [from, to] : holes) {
      if (blockStart < to && from < p.pos + p.size) return true;
    }
    return false;
  };
  std::size_t count = 0;
  bool chain = false;
  for (const Packet& p : packets) {
    if (!p.video) continue;
    chain = !hit(p) && (p.keyframe || chain);
    count += chain;
  }
  return count;
}

struct PreviewRun {
  CommandResult result;
  std::string path;
};
PreviewRun previewOf(const std::string& name, const Bytes& bytes, const char* extension = ".avi",
                     std::vector<std::string> extra = {"-a"}) {
  const std::string in = saveScratch(name, bytes);
  PreviewRun r;
  r.path = scratchPath(name + "-preview" + extension);
  std::vector<std::string> args = {in, r.path, "-n", "100000"};
  args.insert(args.end(), extra.begin(), extra.end());
  r.result = runKinotrail(args);
  return r;
}

// Every picture of `ours` is one of the intact file's, in its order.
void expectBitExactInOrder(const std::vector<std::string>& ours, const std::vector<std::string>& intact) {
  auto at = intact.begin();
  for (std::size_t i = 0; i < ours.size(); ++i) {
    at = std::find(at, intact.end(), ours[i]);
    ASSERT_NE(at, intact.end()) << "picture " << i << " is none of the intact file's";
  }
}

void expectCleanPreview(const std::string& path, const char* audioCodec) {
  const DecodeReport decoded = decodeWithFfmpeg(path);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(probeStreamField(path, "a:0", "codec_name"), audioCodec);
}

TEST(MatroskaPreview, IntactHeadLostHoledAndCut) {
  for (const ClipCase& c : kClips) {
    SCOPED_TRACE(c.name);
    const std::string clip = clipOf(c);
    const Bytes intact = readFileBytes(clip);
    const std::vector<Packet> packets = packetsOf(clip);
    const std::vector<std::string> intactPictures = pictures(clip);
    const std::vector<std::string> intactAudio = audioPackets(clip);
    ASSERT_GT(intactPictures.size(), 90u);

    {
      SCOPED_TRACE("intact");
      const PreviewRun r = previewOf(std::string("intact-") + c.name, intact, c.preview);
      ASSERT_EQ(r.result.status, 0) << r.result.output;
      EXPECT_NE(r.result.output.find("Resolution is 640 x 360.\n"), std::string::npos);
      expectCleanPreview(r.path, c.codec);
      EXPECT_EQ(pictures(r.path), intactPictures);
      EXPECT_EQ(audioPackets(r.path), intactAudio);
    }
    {
      SCOPED_TRACE("head zeroed");
      Bytes bytes = intact;
      const std::size_t zeroed = bytes.size() / 5;
      zeroRange(bytes, 0, zeroed);
      const PreviewRun r = previewOf(std::string("head-") + c.name, bytes, c.preview);
      ASSERT_EQ(r.result.status, 0) << r.result.output;
      EXPECT_NE(r.result.output.find("Resolution is 640 x 360.\n"), std::string::npos) << r.result.output;
      expectCleanPreview(r.path, c.codec);
      const std::size_t expected = decodablePictures(packets, {{0, zeroed}}, intact.size());
      ASSERT_GT(expected, intactPictures.size() / 2);
      const std::vector<std::string> ours = pictures(r.path);
      EXPECT_GE(ours.size() * 100, expected * 95);
      expectBitExactInOrder(ours, intactPictures);
      // The sound of the part kept: its packets as they were.
      const std::vector<std::string> sound = audioPackets(r.path);
      EXPECT_GT(sound.size() * 100, intactAudio.size() * 60);
      expectBitExactInOrder(sound, intactAudio);
    }
    {
      SCOPED_TRACE("holed");
      Bytes bytes = intact;
      constexpr std::size_t kPiece = 64 * 1024;
      Holes holes;
      for (std::size_t at = 2 * kPiece; at + kPiece <= bytes.size(); at += 10 * kPiece) {
        zeroRange(bytes, at, kPiece);
        holes.push_back({at, at + kPiece});
      }
      const PreviewRun r = previewOf(std::string("holed-") + c.name, bytes, c.preview);
      ASSERT_EQ(r.result.status, 0) << r.result.output;
      expectCleanPreview(r.path, c.codec);
      ASSERT_GE(holes.size(), 2u);
      const std::vector<std::string> ours = pictures(r.path);
      EXPECT_EQ(ours.size(), decodablePictures(packets, holes, intact.size()));
      EXPECT_GT(ours.size(), 0u);
      expectBitExactInOrder(ours, intactPictures);
    }
    {
      SCOPED_TRACE("cut");
      const std::size_t cut = intact.size() * 6 / 10;
      const PreviewRun r = previewOf(std::string("cut-") + c.name, Bytes(intact.begin(), intact.begin() + cut), c.preview);
      ASSERT_EQ(r.result.status, 0) << r.result.output;
      expectCleanPreview(r.path, c.codec);
      std::size_t before = 0;
      for (const Packet& p : packets) before += p.video && p.pos + p.size <= cut;
      const std::vector<std::string> ours = pictures(r.path);
      EXPECT_EQ(ours.size(), before);
      expectBitExactInOrder(ours, intactPictures);
    }
  }
}

// A preview's pictures with the time each is shown at, in milliseconds.
std::vector<std::pair<long, std::string>> timedPictures(const std::string& path) {
  const CommandResult run = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                                       " -map 0:v:0 -fps_mode passthrough -f framemd5 - 2>/dev/null");
  std::vector<std::pair<long, std::string>> out;
  std::istringstream lines(run.output);
  long num = 0, den = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#tb 0: ", 0) == 0) std::sscanf(line.c_str() + 7, "%ld/%ld", &num, &den);
    if (line.empty() || line[0] == '#' || den == 0) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    if (fields.size() < 6) continue;
    const long pts = std::stol(fields[2]);
    out.push_back({(pts * num * 1000 + den / 2) / den, fields[5]});
  }
  return out;
}

// -t and -l on previews of both kinds: the sheet of a WebM preview decodes
// every tile; with -l a holed file's pictures keep their times (AVI: the
// lost ones become dropped frames; WebM: the blocks' own times).
TEST(MatroskaPreview, ContactSheetAndTimeline) {
  struct Case {
    std::size_t clip;
    bool headZeroed;  // else every tenth 64 KiB piece zeroed
    const char* option;
  };
  const Case cases[] = {{2, true, "-t"}, {2, false, "-t"}, {0, false, "-l"}, {2, false, "-l"}};
  for (const Case& c : cases) {
    const ClipCase& clipCase = kClips[c.clip];
    SCOPED_TRACE(std::string(clipCase.name) + (c.headZeroed ? " head zeroed " : " holed ") + c.option);
    const std::string clip = clipOf(clipCase);
    Bytes bytes = readFileBytes(clip);
    constexpr std::size_t kPiece = 64 * 1024;
    if (c.headZeroed) {
      zeroRange(bytes, 0, bytes.size() / 5);
    } else {
      for (std::size_t at = 2 * kPiece; at + kPiece <= bytes.size(); at += 10 * kPiece) zeroRange(bytes, at, kPiece);
    }
    const std::string name = std::string("sheet-timeline-") + (c.headZeroed ? "head-" : "holed-") + c.option + "-" +
                             clipCase.name;
    const PreviewRun r = previewOf(name, bytes, clipCase.preview, {"-a", c.option});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanPreview(r.path, clipCase.codec);
    const std::vector<std::pair<long, std::string>> intact = timedPictures(clip);
    const std::vector<std::pair<long, std::string>> ours = timedPictures(r.path);
    ASSERT_GT(ours.size(), 20u);
    if (std::string(c.option) == "-t") {
      const std::string sheet = scratchPath(name + "-preview.png");
      EXPECT_NE(r.result.output.find("Contact sheet of 16 pictures written to " + sheet + ".\n"), std::string::npos)
          << r.result.output;
      EXPECT_EQ(probeStreamField(sheet, "v:0", "width"), "980");
      continue;
    }
    ASSERT_EQ(ours.front().second, intact.front().second);
    std::vector<std::string> picturesOnly;
    for (const auto& picture : ours) picturesOnly.push_back(picture.second);
    expectBitExactInOrder(picturesOnly, pictures(clip));
    EXPECT_LT(ours.size(), intact.size());
    if (std::string(clipCase.preview) == ".avi") {
      // One slot a frame, the lost ones dropped frames. (The shown times
      // of B-frames just before a gap are the decoder's guess: they are
      // not compared.)
      EXPECT_EQ(probeStreamField(r.path, "v:0", "nb_frames"), std::to_string(intact.size()));
      continue;
    }
    // The first picture kept is the intact file's first: times line up.
    for (const auto& picture : ours) {
      const bool there = std::any_of(intact.begin(), intact.end(), [&](const auto& p) {
        return p.second == picture.second && std::labs(p.first - picture.first) <= 1;
      });
      EXPECT_TRUE(there) << "the picture at " << picture.first << " ms is none of the intact file's at that time";
    }
  }
}

// With -l a lost picture that no other refers to (nal_ref_idc 0), or a
// loss that took only sound, leaves the chain as it was (frame_num shows
// that no reference picture went); a lost reference picture breaks it to
// the next keyframe. One block zeroed in the x264 clip, chosen by what the
// intact file holds there.
TEST(MatroskaPreview, TimelineKeepsPicturesThatReferToNothingLost) {
  const ClipCase& clipCase = kClips[0];
  const std::string clip = clipOf(clipCase);
  const Bytes intact = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  // nal_ref_idc of a video block's first slice (the block body: a one-byte
  // track number, timecode and flags, then NAL units behind 4-byte lengths).
  constexpr std::size_t kBlockHeader = 4;
  const auto referenced = [&](const Packet& p) {
    for (std::size_t at = p.pos + kBlockHeader; at + 5 <= p.pos + p.size;) {
      const std::size_t length = std::size_t{intact[at]} << 24 | std::size_t{intact[at + 1]} << 16 |
                                 std::size_t{intact[at + 2]} << 8 | intact[at + 3];
      const std::uint8_t header = intact[at + 4];
      if ((header & 0x1F) == 1 || (header & 0x1F) == 5) return (header & 0x60) != 0;
      at += 4 + length;
    }
    return true;
  };
  struct Case {
    const char* name;
    bool video;
    bool reference;
  };
  const Case cases[] = {{"unreferenced picture", true, false}, {"reference picture", true, true}, {"sound", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = std::find_if(packets.begin() + 30, packets.end(), [&](const Packet& p) {
      if (!c.video) return !p.video && p.size >= 512;
      return p.video && !p.keyframe && p.size >= 1024 && referenced(p) == c.reference;
    });
    ASSERT_NE(chosen, packets.end());
    Bytes bytes = intact;
    zeroRange(bytes, chosen->pos, chosen->size);
    // What decodes: every picture kept whose references back to the last
    // keyframe are.
    std::size_t expected = 0;
    bool chain = false;
    for (const Packet& p : packets) {
      if (!p.video) continue;
      const bool whole = &p != &*chosen;
      chain = p.keyframe ? whole : chain && (whole || !referenced(p));
      expected += whole && chain;
    }
    const PreviewRun r = previewOf(std::string("one-block-") + (c.video ? (c.reference ? "ref" : "nonref") : "sound") +
                                       ".mkv",
                                   bytes, ".avi", {"-a", "-l"});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanPreview(r.path, clipCase.codec);
    const std::vector<std::pair<long, std::string>> ours = timedPictures(r.path);
    EXPECT_EQ(ours.size(), expected);
    std::vector<std::string> picturesOnly;
    for (const auto& picture : ours) picturesOnly.push_back(picture.second);
    expectBitExactInOrder(picturesOnly, pictures(clip));
    if (!c.reference) {
      EXPECT_EQ(expected + (c.video ? 1 : 0), pictures(clip).size());
    }
    // One slot a frame of the intact file: a loss adds none.
    EXPECT_EQ(probeStreamField(r.path, "v:0", "nb_frames"), std::to_string(pictures(clip).size()));
  }
}

// AV1 (SVT-AV1, its sequence header in band) with the track entries lost:
// told by its OBUs, its size from the sequence header. Opus beside it is
// kept; Vorbis cannot be, its header packets lost, and the video goes on.
TEST(MatroskaPreview, Av1WithTrackEntriesLost) {
  if (runCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libsvtav1").status != 0) {
    GTEST_SKIP() << "no SVT-AV1 encoder";
  }
  struct Case {
    const char* name;
    const char* audio;
    const char* kept;  // the preview's audio codec, or null for none
  };
  const Case cases[] = {{"av1-opus.webm", "-c:a libopus", "opus"}, {"av1-vorbis.webm", "-c:a libvorbis", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = cachedClip(
        c.name, std::string("-f lavfi -i testsrc2=size=640x360:rate=25:duration=4,noise=alls=8:allf=t "
                            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 "
                            "-c:v libsvtav1 -preset 12 -g 25 -b:v 1M ") +
                    c.audio + " -f webm");
    Bytes bytes = readFileBytes(clip);
    const std::size_t zeroed = bytes.size() / 5;
    zeroRange(bytes, 0, zeroed);
    const PreviewRun r = previewOf(std::string("lost-tracks-") + c.name, bytes, ".webm");
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("Its video is AV1, which an AVI cannot carry: the preview is written as a WebM "
                                   "file.\nResolution is 640 x 360.\n"),
              std::string::npos)
        << r.result.output;
    const DecodeReport decoded = decodeWithFfmpeg(r.path);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(probeStreamField(r.path, "v:0", "codec_name"), "av1");
    if (c.kept != nullptr) {
      EXPECT_EQ(probeStreamField(r.path, "a:0", "codec_name"), c.kept);
    } else {
      EXPECT_NE(r.result.output.find("Its audio looks like Vorbis, whose header packets were in the lost track "
                                     "header (CodecPrivate) and cannot be rebuilt; going on without audio.\n"),
                std::string::npos);
      EXPECT_EQ(probeStreamField(r.path, "a:0", "codec_name"), "");
    }
    const std::size_t expected = decodablePictures(packetsOf(clip), {{0, zeroed}}, readFileBytes(clip).size());
    ASSERT_GT(expected, 40u);
    const std::vector<std::string> ours = pictures(r.path);
    EXPECT_GE(ours.size() * 100, expected * 95);
    expectBitExactInOrder(ours, pictures(clip));
  }
}

// mkvmerge laces Opus packets several to a block and states no
// DefaultDuration: the laced packets get their times between the blocks'.
TEST(MatroskaPreview, LacedOpusOfMkvmergeKeepsEveryPacket) {
  if (runCommand("command -v mkvmerge").status != 0) GTEST_SKIP() << "no mkvmerge";
  const std::string clip = clipOf(kClips[2]);
  const std::string merged = scratchPath("merged.webm");
  const CommandResult made = runCommand("mkvmerge -q --webm -o " + shellQuote(merged) + " " + shellQuote(clip));
  ASSERT_EQ(made.status, 0) << made.output;
  const PreviewRun r = previewOf("merged.webm", readFileBytes(merged), ".webm");
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  expectCleanPreview(r.path, "opus");
  EXPECT_EQ(audioPackets(r.path), audioPackets(clip));
  EXPECT_EQ(pictures(r.path), pictures(clip));
}

// x264 without repeated headers keeps its SPS and PPS in CodecPrivate
// alone: with the track entries lost they are rebuilt by trial decodes.
// Film footage; the head zeroed up to the first Cluster (the first frame
// with x264's settings SEI survives), or its first MiB (the SEI gone too:
// Baseline streams whose initial QP and chroma offset the pictures tell).
TEST(MatroskaPreview, LostParameterSetsRebuiltFromThePictures) {
  const std::string film = realFootage("Megamind.avi");
  if (film.empty()) GTEST_SKIP() << "no opencv-doc footage";
  struct Case {
    const char* name;
    const char* encoding;
    bool wholeMib;  // zero the first MiB, else up to the first Cluster
    const char* rebuilt;
  };
  const Case cases[] = {
      {"film-x264-main-ac3.mkv", "-c:v libx264 -preset veryfast -crf 21 -bf 2 -g 50 ", false,
       "Rebuilt parameter sets: 720 x 528, CABAC, "},
      {"film-x264-baseline-qp18-ac3.mkv",
       "-c:v libx264 -preset veryfast -profile:v baseline -qp 18 -g 50 -x264-params ref=1:chroma-qp-offset=2 ", true,
       "Rebuilt parameter sets: 720 x 528, CAVLC, "},
      {"film-x264-baseline-crf26-ac3.mkv",
       "-c:v libx264 -preset veryfast -profile:v baseline -crf 26 -g 50 -x264-params ref=1:psy=0 ", true,
       "Rebuilt parameter sets: 720 x 528, CAVLC, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = cachedClip(c.name, "-stream_loop 2 -i " + shellQuote(film) + " " + c.encoding +
                                                    "-pix_fmt yuv420p -c:a ac3 -b:a 128k -f matroska");
    const Bytes intact = readFileBytes(clip);
    const std::string text(intact.begin(), intact.end());
    const std::size_t zeroed =
        c.wholeMib ? std::size_t{1} << 20 : text.find("\x1F\x43\xB6\x75", text.find("\x16\x54\xAE\x6B"));
    ASSERT_LT(zeroed, intact.size() / 2);
    Bytes bytes = intact;
    zeroRange(bytes, 0, zeroed);
    const PreviewRun r = previewOf(std::string("sets-lost-") + c.name, bytes);
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("The H.264 parameter sets were in the lost track header (CodecPrivate); they are "
                                   "rebuilt from the first pictures.\n"),
              std::string::npos);
    EXPECT_NE(r.result.output.find(c.rebuilt), std::string::npos) << r.result.output;
    expectCleanPreview(r.path, "ac3");
    const std::vector<Packet> packets = packetsOf(clip);
    const std::size_t expected = decodablePictures(packets, {{0, zeroed}}, intact.size());
    ASSERT_GT(expected, 200u);
    // The sound from the first keyframe kept on.
    const auto start = std::find_if(packets.begin(), packets.end(),
                                    [&](const Packet& p) { return p.video && p.keyframe && p.pos >= zeroed; });
    ASSERT_NE(start, packets.end());
    const auto soundPast = static_cast<std::size_t>(
        std::count_if(start, packets.end(), [](const Packet& p) { return !p.video; }));
    const std::vector<std::string> ours = pictures(r.path);
    EXPECT_GE(ours.size() * 100, expected * 95);
    expectBitExactInOrder(ours, pictures(clip));
    const std::vector<std::string> intactAudio = audioPackets(clip);
    const std::vector<std::string> sound = audioPackets(r.path);
    EXPECT_GE(sound.size() * 100, soundPast * 95) << soundPast;
    expectBitExactInOrder(sound, intactAudio);
  }
}

// Off the macroblock grid, the lost SPS cropped x264's padding away: with
// the head lost and no settings SEI in the stream, the crop is read from
// the pictures' repeated last lines, and a picture on the grid gains none.
// Bit-exact where the rest of the sets is found alike; else the size holds.
TEST(MatroskaPreview, LostParameterSetsCroppedToThePicture) {
  struct Case {
    const char* name;
    const char* footage;
    const char* input;  // ffmpeg's options after the input
    const char* encoder;
    const char* rebuilt;
    bool bitExact;
  };
  const char* kDefault = "-x264-params scenecut=0";
  const char* kBaseline = "-preset veryfast -profile:v baseline -x264-params slices=5:ref=1:scenecut=0";
  const Case cases[] = {
      {"street-640x360-default", "vtest.avi", "-t 6 -vf scale=640:360", kDefault, "640 x 360, CABAC", true},
      {"street-640x360-baseline", "vtest.avi", "-t 6 -vf scale=640:360", kBaseline, "640 x 360, CAVLC", false},
      {"street-720x404-default", "vtest.avi", "-t 6 -vf scale=720:404", kDefault, "720 x 404, CABAC", true},
      {"street-720x404-baseline", "vtest.avi", "-t 6 -vf scale=720:404", kBaseline, "720 x 404, CAVLC", true},
      {"street-1280x720-default", "vtest.avi", "-t 6 -vf scale=1280:720", kDefault, "1280 x 720, CABAC", true},
      {"film-640x360-baseline", "Megamind.avi", "-t 4 -vf crop=640:360:0:60", kBaseline, "640 x 360, CAVLC", true},
      {"film-1280x720-baseline", "Megamind.avi", "-t 4 -vf scale=1280:720", kBaseline, "1280 x 720, CAVLC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string footage = realFootage(c.footage);
    if (footage.empty()) GTEST_SKIP() << "no opencv-doc footage";
    const std::string start = std::string(c.footage) == "Megamind.avi" ? "-ss 4 " : "";
    const std::string clip = cachedClip(std::string("x264-no-sei-crop-") + c.name + ".mkv",
                                        start + "-i " + shellQuote(footage) + " " + c.input +
                                            " -an -c:v libx264 " + c.encoder +
                                            " -g 50 -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 -f matroska");
    const Bytes intact = readFileBytes(clip);
    const std::string text(intact.begin(), intact.end());
    const std::size_t zeroed = text.find("\x1F\x43\xB6\x75", text.find("\x16\x54\xAE\x6B"));
    ASSERT_LT(zeroed, intact.size() / 2);
    Bytes bytes = intact;
    zeroRange(bytes, 0, zeroed);
    const PreviewRun r = previewOf(std::string("sets-lost-crop-") + c.name + ".mkv", bytes, ".avi", {});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find(std::string("Rebuilt parameter sets: ") + c.rebuilt + ", "), std::string::npos)
        << r.result.output;
    const DecodeReport decoded = decodeWithFfmpeg(r.path);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(probeStreamField(r.path, "v:0", "width"), probeStreamField(clip, "v:0", "width"));
    EXPECT_EQ(probeStreamField(r.path, "v:0", "height"), probeStreamField(clip, "v:0", "height"));
    const std::size_t expected = decodablePictures(packetsOf(clip), {{0, zeroed}}, intact.size());
    const std::vector<std::string> ours = pictures(r.path);
    EXPECT_GE(ours.size() * 100, expected * 95);
    if (c.bitExact) expectBitExactInOrder(ours, pictures(clip));
  }
}

}  // namespace
