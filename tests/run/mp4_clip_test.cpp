// SPDX-License-Identifier: GPL-2.0-or-later
// MP4 and MOV downloads previewed through the index (moov box) that
// survived: cut faststart files, moov-at-end files that lost their head,
// and the codecs the index may name.
#include <gtest/gtest.h>

#include <sstream>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/iso_boxes.h"
#include "support/real_footage.h"

namespace {

// 8 s of noisy test footage at 720 x 528 (off the common sizes), x264 with
// B-frames and a keyframe every 50 frames, AAC stereo: as a download
// writes it (moov at the end) and as a faststart file (moov first).
const char kFootage[] =
    "-f lavfi -i testsrc2=size=720x528:rate=25:duration=8,noise=alls=8:allf=t "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -ac 2 "
    "-c:v libx264 -preset veryfast -crf 23 -bf 3 -g 50 -x264-params scenecut=0 -pix_fmt yuv420p "
    "-c:a aac -b:a 128k ";
std::string moovAtEnd() { return cachedClip("x264-aac-720x528-moov-end.mp4", std::string(kFootage) + "-f mp4"); }
std::string faststart() {
  return cachedClip("x264-aac-720x528-faststart.mp4", std::string(kFootage) + "-movflags +faststart -f mp4");
}

// The MD5 of each decoded picture, in output order.
std::vector<std::string> pictures(const std::string& path) {
  return framemd5s(path, "-map 0:v:0");
}
// The MD5 of each audio packet as stored.
std::vector<std::string> audioPackets(const std::string& path) {
  return framemd5s(path, "-map 0:a:0 -c copy");
}

// One packet of the intact file, as ffprobe lists it in file order.
using Packet = ProbedPacket;
std::vector<Packet> packetsOf(const std::string& path) {
  std::vector<std::string> unplaced;
  const std::vector<Packet> packets = packetsInFile(path, &unplaced);
  for (const std::string& line : unplaced) ADD_FAILURE() << "ffprobe line: " << line;
  return packets;
}

// Where the preview of a file whose first `zeroed` bytes were zeroed
// starts: the keyframes before the first one wholly past the zeros, and
// the pictures from that one on.
struct PastHead {
  std::size_t keyframesBefore = 0;
  std::size_t pictures = 0;
};
PastHead picturesPastHead(const std::vector<Packet>& packets, std::size_t zeroed) {
  PastHead past;
  bool started = false;
  for (const Packet& p : packets) {
    if (!p.video) continue;
    if (p.keyframe && p.pos >= zeroed) started = true;
    if (!started) past.keyframesBefore += p.keyframe;
    past.pictures += started;
  }
  return past;
}

struct PreviewRun {
  CommandResult result;
  std::string path;
};
PreviewRun previewOf(const std::string& name, const Bytes& bytes, std::vector<std::string> extra) {
  const std::string in = saveScratch(name, bytes);
  PreviewRun r;
  r.path = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, r.path};
  args.insert(args.end(), extra.begin(), extra.end());
  r.result = runKinotrail(args);
  return r;
}

// `part` is `whole` from `from` on, or within it in order from `from`.
void expectRun(const std::vector<std::string>& part, const std::vector<std::string>& whole, std::size_t from) {
  ASSERT_LE(from + part.size(), whole.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    ASSERT_EQ(part[i], whole[from + i]) << "at " << i;
  }
}

void expectCleanDecode(const std::string& path) {
  const DecodeReport decoded = decodeWithFfmpeg(path);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
}

// Zeroes 10 % of the 64 KiB pieces below `end` (seeded); the pieces hit.
std::vector<std::pair<std::uint64_t, std::uint64_t>> zeroPieces(Bytes& bytes, std::uint64_t end) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> holes;
  std::uint32_t seed = 12345;
  for (std::uint64_t at = 0; at + kPiece <= end; at += kPiece) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 10 != 0) continue;
    std::fill(bytes.begin() + at, bytes.begin() + at + kPiece, 0);
    holes.push_back({at, at + kPiece});
  }
  return holes;
}

// The audio packets of the intact file wholly before `cut`, and how many
// of the preview's audio chunks are, byte for byte and in order, among
// them; a chunk that is none of them fails the test.
struct SoundKept {
  std::size_t before = 0;
  std::size_t kept = 0;
};
SoundKept soundKept(const std::string& preview, const Bytes& intact, const std::vector<Packet>& packets,
                    std::size_t cut) {
  std::vector<Bytes> before;
  for (const Packet& p : packets) {
    if (!p.video && p.pos + p.size <= cut) before.emplace_back(intact.begin() + p.pos, intact.begin() + p.pos + p.size);
  }
  const Bytes written = readFileBytes(preview);
  SoundKept sound;
  sound.before = before.size();
  auto played = before.begin();
  for (const IndexedChunk& chunk : readAviIndex(preview)) {
    if (chunk.tag != "01wb") continue;
    const Bytes bytes(written.begin() + chunk.tagOffset + 8, written.begin() + chunk.tagOffset + 8 + chunk.size);
    played = std::find(played, before.end(), bytes);
    if (played == before.end()) {
      ADD_FAILURE() << "audio chunk " << sound.kept << " is none of the intact file's";
      return sound;
    }
    ++sound.kept;
  }
  return sound;
}

// The pictures a preview of the holed file can hold: from the first
// keyframe not hit, each group's pictures up to its first one hit (decode
// order), as long as the file holds them whole; and how many video samples
// there are from that keyframe on.
struct Decodable {
  std::size_t pictures = 0;
  std::size_t samples = 0;
};
Decodable decodableWith(const std::vector<Packet>& packets,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& holes, std::uint64_t end) {
  const auto hit = [&](const Packet& p) {
    if (p.pos + p.size > end) return true;
    for (const auto& [from, to] : holes) {
      if (p.pos < to && from < p.pos + p.size) return true;
    }
    return false;
  };
  Decodable d;
  bool chain = false, started = false;
  for (const Packet& p : packets) {
    if (!p.video || p.pos + p.size > end) continue;
    if (p.keyframe && !hit(p)) started = true;
    if (!started) continue;
    ++d.samples;
    chain = !hit(p) && (p.keyframe || chain);
    d.pictures += chain;
  }
  return d;
}

TEST(Mp4Clip, FaststartCutKeepsEverySampleBeforeTheCut) {
  const std::string clip = faststart();
  const Bytes intact = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  const std::vector<std::string> intactPictures = pictures(clip);
  const std::vector<std::string> intactAudio = audioPackets(clip);
  for (const int percent : {30, 60, 90}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    const std::size_t cut = intact.size() * percent / 100;
    std::size_t video = 0, audio = 0;
    for (const Packet& p : packets) {
      if (p.pos + p.size <= cut) ++(p.video ? video : audio);
    }
    const std::vector<std::string> extra = percent == 60 ? std::vector<std::string>{"-a", "-t"} : std::vector<std::string>{"-a"};
    const PreviewRun r = previewOf("fast-cut" + std::to_string(percent) + ".mp4", Bytes(intact.begin(), intact.begin() + cut), extra);
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("Resolution is 720 x 528.\n"), std::string::npos);
    // The closing line reads as the AVI path's.
    EXPECT_NE(r.result.output.find(" MB) of movie data written.\n"), std::string::npos);
    expectCleanDecode(r.path);
    // Every picture decodes to the intact file's, in its order; none of
    // the samples before the cut is missing.
    const std::vector<std::string> ours = pictures(r.path);
    EXPECT_EQ(ours.size(), video);
    auto at = intactPictures.begin();
    for (const std::string& picture : ours) {
      at = std::find(at, intactPictures.end(), picture);
      ASSERT_NE(at, intactPictures.end());
    }
    const std::vector<std::string> sound = audioPackets(r.path);
    EXPECT_EQ(sound.size(), audio);
    expectRun(sound, intactAudio, 0);
    if (percent == 60) {
      EXPECT_TRUE(!readFileBytes(scratchPath("fast-cut60.mp4-preview.png")).empty());
    }
  }
}

TEST(Mp4Clip, LostHeadRecoveredThroughTheMoovAtTheEnd) {
  const std::string clip = moovAtEnd();
  Bytes bytes = readFileBytes(clip);
  const std::size_t zeroed = 1u << 20;
  ASSERT_GT(bytes.size(), 2 * zeroed);
  std::fill(bytes.begin(), bytes.begin() + zeroed, 0);
  // Expected: every picture from the first keyframe wholly past the zeros.
  const std::vector<Packet> packets = packetsOf(clip);
  const PastHead past = picturesPastHead(packets, zeroed);
  const std::size_t keyframesBefore = past.keyframesBefore, expectedPictures = past.pictures;
  const PreviewRun r = previewOf("zero-head.mp4", bytes, {"-a"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("found past the damage"), std::string::npos);
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  EXPECT_EQ(ours.size(), expectedPictures);
  // GOPs are closed and 50 pictures long: the pictures shown from that keyframe on.
  expectRun(ours, pictures(clip), keyframesBefore * 50);
}

// Holes in the media data (10 % of the 64 KiB pieces before the moov,
// seeded): of each group of pictures, what precedes its first hit sample
// in decode order is kept, and nothing that refers to a lost picture.
// With -l every picture not kept is a dropped frame.
TEST(Mp4Clip, HolesLoseOnlyWhatTheyHit) {
  const std::string clip = moovAtEnd();
  Bytes bytes = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  std::uint64_t mediaEnd = 0;
  for (const Packet& p : packets) mediaEnd = std::max(mediaEnd, p.pos + p.size);
  const auto holes = zeroPieces(bytes, mediaEnd);
  ASSERT_GE(holes.size(), 2u);
  const Decodable can = decodableWith(packets, holes, bytes.size());
  const std::size_t expected = can.pictures;
  ASSERT_LT(expected, can.samples);  // the holes did take pictures
  for (const bool timeline : {false, true}) {
    SCOPED_TRACE(timeline ? "-l" : "no -l");
    const PreviewRun r = previewOf("holes.mp4", bytes, timeline ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanDecode(r.path);
    const std::vector<std::string> ours = pictures(r.path);
    const std::vector<std::string> intactPictures = pictures(clip);
    if (!timeline) {
      EXPECT_EQ(ours.size(), expected);
      auto at = intactPictures.begin();
      for (const std::string& picture : ours) {
        at = std::find(at, intactPictures.end(), picture);
        ASSERT_NE(at, intactPictures.end());
      }
    } else {
      EXPECT_EQ(probeStreamField(r.path, "v:0", "nb_frames"), std::to_string(can.samples));
    }
  }
}

// One picture damaged: when no other picture refers to it (nal_ref_idc 0,
// as the picture after it shows by its frame_num), only it is left out;
// when others do, the pictures from it to the next keyframe go with it.
TEST(Mp4Clip, ALostPictureBreaksTheChainOnlyWhenItIsAReference) {
  const std::string clip = moovAtEnd();
  const Bytes intact = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  const std::vector<std::string> intactPictures = pictures(clip);
  // nal_ref_idc of a sample's first slice.
  const auto referenced = [&](const Packet& p) {
    for (std::uint64_t at = p.pos; at + 5 <= p.pos + p.size;) {
      const std::uint32_t length = std::uint32_t(intact[at]) << 24 | std::uint32_t(intact[at + 1]) << 16 |
                                   std::uint32_t(intact[at + 2]) << 8 | intact[at + 3];
      const std::uint8_t header = intact[at + 4];
      if ((header & 0x1F) == 1 || (header & 0x1F) == 5) return (header & 0x60) != 0;
      at += 4 + length;
    }
    return true;
  };
  std::vector<std::size_t> videos;  // the video packets, in decode order
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].video) videos.push_back(i);
  }
  for (const bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "a reference picture" : "a picture nothing refers to");
    // The first such delta picture of the second group.
    std::size_t hit = 0;
    for (std::size_t v = 51; v < videos.size() && hit == 0; ++v) {
      const Packet& p = packets[videos[v]];
      if (!p.keyframe && referenced(p) == reference) hit = v;
    }
    ASSERT_NE(hit, 0u);
    std::size_t next = hit + 1;
    while (next < videos.size() && !packets[videos[next]].keyframe) ++next;
    const std::size_t expected = reference ? videos.size() - (next - hit) : videos.size() - 1;
    Bytes bytes = intact;
    const Packet& damaged = packets[videos[hit]];
    std::fill(bytes.begin() + damaged.pos + damaged.size / 2, bytes.begin() + damaged.pos + damaged.size / 2 + 16, 0);
    const PreviewRun r = previewOf("one-lost.mp4", bytes, {});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanDecode(r.path);
    const std::vector<std::string> ours = pictures(r.path);
    EXPECT_EQ(ours.size(), expected);
    auto at = intactPictures.begin();
    for (const std::string& picture : ours) {
      at = std::find(at, intactPictures.end(), picture);
      ASSERT_NE(at, intactPictures.end());
    }
  }
}

// Without the index: an encoder that repeats its parameter sets in every
// keyframe leaves a stream that the media data alone previews. Cut at
// 30/60/90 %, and with holes: every picture wholly before the cut, 0 decode
// errors; with holes, only pictures of the intact file.
TEST(Mp4Clip, LostIndexScannedForTheVideo) {
  const std::string clip = cachedClip("x264-repeat-headers-aac-720x528.mp4",
                                      std::string(kFootage) + "-x264-params repeat-headers=1:scenecut=0 -f mp4");
  const Bytes intact = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  const std::vector<std::string> intactPictures = pictures(clip);
  for (const int percent : {30, 60, 90, -1}) {
    const bool holed = percent < 0;
    SCOPED_TRACE(holed ? std::string("holes") : std::to_string(percent) + " %");
    const std::size_t cut = intact.size() * (holed ? 90 : percent) / 100;
    Bytes bytes(intact.begin(), intact.begin() + cut);
    const auto holes = holed ? zeroPieces(bytes, cut) : std::vector<std::pair<std::uint64_t, std::uint64_t>>{};
    const Decodable can = decodableWith(packets, holes, cut);
    const PreviewRun r = previewOf("lost-index.mp4", bytes, {"-a"});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("without its index (moov box): its media data is scanned"), std::string::npos);
    // Size and rate from the stream's own SPS (its VUI timing).
    EXPECT_NE(r.result.output.find("Resolution is 720 x 528.\nFramerate is 25.000000 frames per second.\n"),
              std::string::npos);
    expectCleanDecode(r.path);
    const std::vector<std::string> ours = pictures(r.path);
    // After a hole the scan takes up the pictures at the next keyframe,
    // also when the hole took only sound.
    if (holed) {
      ASSERT_LT(can.pictures, can.samples);
      EXPECT_LE(ours.size(), can.pictures);
      EXPECT_GE(ours.size(), can.pictures * 8 / 10);
    } else {
      EXPECT_EQ(ours.size(), can.pictures);
    }
    auto at = intactPictures.begin();
    for (const std::string& picture : ours) {
      at = std::find(at, intactPictures.end(), picture);
      ASSERT_NE(at, intactPictures.end());
    }
  }
}

// Checks a preview of `clip` cut at `percent` % without its index: every
// picture wholly before the cut, each the intact file's own in its order,
// and 0 decode errors.
// With sound, at least 99 % of the audio packets wholly before the cut,
// each the intact file's own in its order, and the rate its clock gives.
void expectCutRecovered(const std::string& clip, int percent, const std::string& name, const std::string& sizeLine,
                        bool withSound = false, bool bitExact = true, const std::string& alsoSays = "") {
  SCOPED_TRACE(std::to_string(percent) + " %");
  const Bytes intact = readFileBytes(clip);
  const std::size_t cut = intact.size() * percent / 100;
  const std::vector<Packet> packets = packetsOf(clip);
  const Decodable can = decodableWith(packets, {}, cut);
  const std::vector<std::string> intactPictures = pictures(clip);
  const PreviewRun r = previewOf(name, Bytes(intact.begin(), intact.begin() + cut),
                                 withSound ? std::vector<std::string>{"-a"} : std::vector<std::string>{});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("they are rebuilt from the first pictures"), std::string::npos);
  EXPECT_NE(r.result.output.find(sizeLine), std::string::npos) << r.result.output;
  EXPECT_NE(r.result.output.find(alsoSays), std::string::npos) << r.result.output;
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  EXPECT_EQ(ours.size(), can.pictures);
  EXPECT_EQ(probeStreamField(r.path, "v:0", "width"), probeStreamField(clip, "v:0", "width"));
  EXPECT_EQ(probeStreamField(r.path, "v:0", "height"), probeStreamField(clip, "v:0", "height"));
  if (!bitExact) return;
  auto at = intactPictures.begin();
  for (const std::string& picture : ours) {
    at = std::find(at, intactPictures.end(), picture);
    ASSERT_NE(at, intactPictures.end());
  }
  if (!withSound) return;
  EXPECT_NE(r.result.output.find("AAC LC, 2 channels at 48000 Hz (inferred from its frames), which gives the video "
                                 "25.000 frames per second."),
            std::string::npos);
  const std::size_t before = static_cast<std::size_t>(std::count_if(
      packets.begin(), packets.end(), [&](const Packet& p) { return !p.video && p.pos + p.size <= cut; }));
  const std::vector<std::string> intactSound = audioPackets(clip);
  const std::vector<std::string> ourSound = audioPackets(r.path);
  EXPECT_GE(ourSound.size() * 100, before * 99);
  EXPECT_LE(ourSound.size(), before);
  auto played = intactSound.begin();
  for (const std::string& packet : ourSound) {
    played = std::find(played, intactSound.end(), packet);
    ASSERT_NE(played, intactSound.end());
  }
}

// x264's usual stream keeps its parameter sets in the index alone; they
// are rebuilt from its settings SEI, slice headers and trial decodes. The
// sound between the pictures is raw AAC, found and cut into its frames.
TEST(Mp4Clip, LostIndexParameterSetsRebuilt) {
  for (const int percent : {30, 60, 90}) {
    expectCutRecovered(moovAtEnd(), percent, "lost-index-no-sets.mp4",
                       "Rebuilt parameter sets: 720 x 528, CABAC, ", true);
  }
  // Cut at 90 % and holed: the holes take sound and pictures unevenly, and
  // the clock still tells 48 kHz at 25 frames a second; only pictures of
  // the intact file, 0 decode errors.
  const std::string clip = moovAtEnd();
  const Bytes intact = readFileBytes(clip);
  const std::size_t cut = intact.size() * 90 / 100;
  Bytes bytes(intact.begin(), intact.begin() + cut);
  const Decodable can = decodableWith(packetsOf(clip), zeroPieces(bytes, cut), cut);
  const PreviewRun r = previewOf("lost-index-no-sets-holed.mp4", bytes, {"-a"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("2 channels at 48000 Hz (inferred from its frames), which gives the video 25.000"),
            std::string::npos)
      << r.result.output;
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  EXPECT_LE(ours.size(), can.pictures);
  EXPECT_GE(ours.size(), can.pictures * 8 / 10);
  const std::vector<std::string> intactPictures = pictures(clip);
  auto at = intactPictures.begin();
  for (const std::string& picture : ours) {
    at = std::find(at, intactPictures.end(), picture);
    ASSERT_NE(at, intactPictures.end());
  }
}

// x264 with its headers in every keyframe and sound of `audio` (ffmpeg's
// arguments) at `rate`: a tone and seeded noise, 8 s, moov at the end.
std::string soundClip(const std::string& name, int rate, const std::string& audio, int noiseSeed) {
  const std::string hz = std::to_string(rate);
  return cachedClip(
      "lost-index-sound-" + name + ".mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8,noise=alls=8:allf=t "
      "-f lavfi -i sine=frequency=440:sample_rate=" + hz + ":duration=8 "
      "-f lavfi -i anoisesrc=d=8:c=pink:a=0.1:seed=" + std::to_string(noiseSeed) + ":r=" + hz +
      " -filter_complex [1:a][2:a]amix=inputs=2[a] "
      "-map 0:v -map [a] -c:v libx264 -preset veryfast -crf 23 -bf 3 -g 50 "
      "-x264-params repeat-headers=1:scenecut=0 -pix_fmt yuv420p " + audio + " -f mp4");
}

// The sound of a file without its index, by format: raw AAC (LC or Main,
// mono, stereo, 5.1; 48, 44.1, 32 kHz) cut by trial decode, MP3, MP2 and
// AC-3 by their frame headers. Cut at 60 %: at least 99 % of the audio packets
// wholly before the cut are in the preview, each byte for byte one of the
// intact file's, in order, and none else; the clock gives 25 frames a
// second. (ffmpeg's AAC encoder writes no HE-AAC, and no other encoder of
// it is installed.)
TEST(Mp4Clip, LostIndexSoundOfEveryFormat) {
  struct Case {
    const char* name;
    int rate;
    const char* audio;  // ffmpeg's audio arguments
    const char* line;   // what the console says it found
    int noiseSeed = 11;
  };
  const Case cases[] = {
      {"aac-lc-44100", 44100, "-ac 2 -c:a aac -b:a 128k", "AAC LC, 2 channels at 44100 Hz (inferred"},
      // Its sound holds, at one place, bytes that read as a short IDR
      // slice with a slice of the stream after it; no frame begins where
      // that slice ends.
      {"aac-lc-44100-seed10", 44100, "-ac 2 -c:a aac -b:a 128k", "AAC LC, 2 channels at 44100 Hz (inferred", 10},
      {"aac-lc-mono-32000", 32000, "-ac 1 -c:a aac -b:a 64k", "AAC LC, 1 channel at 32000 Hz (inferred"},
      {"aac-5.1-48000", 48000, "-ac 6 -c:a aac -b:a 256k", "AAC LC, 6 channels at 48000 Hz (inferred"},
      // 5.1 frames open with a zero byte where the first channel's gain is
      // low, so the sound reads as units behind 1- or 2-byte lengths; the
      // stream's 4-byte units, with sound between every two pictures,
      // must still be told.
      {"aac-5.1-48000-seed12", 48000, "-ac 6 -c:a aac -b:a 256k", "AAC LC, 6 channels at 48000 Hz (inferred", 12},
      // Its frames use no prediction, so LC reads them alike.
      {"aac-main-44100", 44100, "-ac 2 -c:a aac -profile:a aac_main -aac_pred 1 -b:a 128k",
       "2 channels at 44100 Hz (inferred"},
      {"mp3-44100", 44100, "-ac 2 -c:a libmp3lame -b:a 128k", "mp3, 2 channels at 44100 Hz (read from its frame"},
      {"mp2-48000", 48000, "-ac 2 -c:a mp2 -b:a 192k", "mp2, 2 channels at 48000 Hz (read from its frame"},
      {"ac3-48000", 48000, "-ac 2 -c:a ac3 -b:a 192k", "ac3, 2 channels at 48000 Hz (read from its frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = soundClip(c.name, c.rate, c.audio, c.noiseSeed);
    const Bytes intact = readFileBytes(clip);
    const std::size_t cut = intact.size() * 60 / 100;
    const PreviewRun r = previewOf("lost-index-sound.mp4", Bytes(intact.begin(), intact.begin() + cut), {"-a"});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find(c.line), std::string::npos) << r.result.output;
    EXPECT_NE(r.result.output.find("which gives the video 25.000 frames per second."), std::string::npos);
    expectCleanDecode(r.path);
    const std::vector<Packet> packets = packetsOf(clip);
    const SoundKept sound = soundKept(r.path, intact, packets, cut);
    EXPECT_GE(sound.kept * 100, sound.before * 99) << sound.kept << " of " << sound.before;
    // The video before the cut is whole: no picture of it is left out.
    std::size_t picturesBefore = 0;
    for (const Packet& p : packets) picturesBefore += p.video && p.pos + p.size <= cut;
    EXPECT_EQ(pictures(r.path).size(), picturesBefore);
  }
}

// Sound between two pictures whose bytes read as the length and header of
// a PPS that spans the next pictures and lands on a unit: a parameter set
// is never so long, so the pictures it spans are kept (the sound of this
// clip did so at one place, by chance).
TEST(Mp4Clip, LostIndexSoundThatReadsAsALongParameterSet) {
  const std::string clip = soundClip("aac-5.1-48000", 48000, "-ac 6 -c:a aac -b:a 256k", 11);
  Bytes bytes = readFileBytes(clip);
  const std::size_t cut = bytes.size() * 60 / 100;
  bytes.resize(cut);
  const std::vector<Packet> packets = packetsOf(clip);
  // The second of two sound frames between pictures, past the first
  // keyframes (the frame it damages is lost with its run), and a picture a
  // few kB on whose start the false length lands.
  constexpr std::size_t kInto = 7;  // where in the frame the false unit begins
  constexpr std::uint8_t kPpsHeader = 0x28;
  constexpr std::uint64_t kSpanned = 8192;
  std::uint64_t at = 0, length = 0;
  for (std::size_t i = 2; i + 1 < packets.size() && length == 0; ++i) {
    const Packet& p = packets[i];
    if (p.video || packets[i - 1].video || !packets[i - 2].video || !packets[i + 1].video || p.pos < cut / 3 ||
        p.size <= kInto + 5) {
      continue;
    }
    for (std::size_t k = i + 1; k < packets.size(); ++k) {
      const Packet& q = packets[k];
      if (q.pos + q.size > cut) break;
      if (q.video && q.pos - p.pos > kSpanned) {
        at = p.pos + kInto;
        length = q.pos - at - 4;
        break;
      }
    }
  }
  ASSERT_NE(length, 0u);
  bytes[at] = 0;
  for (int b = 1; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(length >> (8 * (3 - b)));
  bytes[at + 4] = kPpsHeader;
  const PreviewRun r = previewOf("sound-reads-as-pps.mp4", bytes, {"-a"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  expectCleanDecode(r.path);
  std::size_t picturesBefore = 0;
  for (const Packet& p : packets) picturesBefore += p.video && p.pos + p.size <= cut;
  EXPECT_EQ(pictures(r.path).size(), picturesBefore);
  const SoundKept sound = soundKept(r.path, bytes, packets, cut);
  EXPECT_GE(sound.kept * 100, sound.before * 99) << sound.kept << " of " << sound.before;
}

// A phone-like stream: Baseline, CAVLC, five slices a picture, one
// reference, picture order count type 2, and no settings SEI (removed when
// the clip is made). Its size comes from slice headers and trial decodes
// alone; its QP and chroma offset from the pictures; bit-exact.
TEST(Mp4Clip, LostIndexWithoutSettingsFindsTheSize) {
  const std::string film = realFootage("Megamind.avi");
  if (film.empty()) GTEST_SKIP() << "opencv-doc's example clips are not installed";
  const std::string clip = cachedClip(
      "x264-baseline-slices-no-sei-film-720x528.mp4",
      "-ss 4 -i " + shellQuote(film) +
          " -t 6 -an -c:v libx264 -preset veryfast -profile:v baseline -crf 26 -g 50 "
          "-x264-params slices=5:ref=1:psy=0:scenecut=0 -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 -f mp4");
  expectCutRecovered(clip, 60, "lost-index-no-sei.mp4", "Rebuilt parameter sets: 720 x 528, CAVLC, ");
}

// Streams without the settings SEI whose quantisers are not the defaults
// (a set QP, a chroma QP offset, x264's own CRF choices) and, for Main and
// High, B-frames, weighted prediction and several references: the fields
// the slices parse by come from decoding runs of the first pictures, the
// initial QP of CAVLC and the chroma offset from picture evidence. Real
// footage, cut at 60 %; every picture bit-exact.
TEST(Mp4Clip, LostIndexWithoutSettingsRebuiltExactly) {
  struct Case {
    const char* name;
    const char* footage;
    const char* input;  // ffmpeg's options before and after the input
    const char* encoder;
    const char* entropy;
    const char* size = "720 x 528";
    bool fromTheStart = false;  // film footage is otherwise taken from 4 s on
  };
  const Case cases[] = {
      {"street-baseline-qp18-chroma2", "vtest.avi", "-t 6 -vf crop=720:528:0:0",
       "-preset veryfast -profile:v baseline -qp 18 -x264-params slices=5:ref=1:chroma-qp-offset=2:scenecut=0",
       "CAVLC"},
      {"street-baseline-crf20", "vtest.avi", "-t 8 -vf crop=720:528:24:24",
       "-preset veryfast -profile:v baseline -crf 20 -x264-params slices=5:ref=1:psy=0:scenecut=0", "CAVLC"},
      {"street-baseline-crf26", "vtest.avi", "-t 8 -vf crop=720:528:24:24",
       "-preset veryfast -profile:v baseline -crf 26 -x264-params slices=5:ref=1:psy=0:scenecut=0", "CAVLC"},
      {"film-baseline-qp18-chroma2", "Megamind.avi", "-t 6",
       "-preset veryfast -profile:v baseline -qp 18 -x264-params slices=5:ref=1:chroma-qp-offset=2:scenecut=0",
       "CAVLC"},
      {"street-baseline-x264-default-crf", "vtest.avi", "-t 6 -vf crop=720:528:0:0",
       "-preset veryfast -profile:v baseline -x264-params slices=5:ref=1:scenecut=0", "CAVLC"},
      {"street-cavlc-main-bframes-crf", "vtest.avi", "-t 6 -vf crop=720:528:0:0",
       "-preset veryfast -x264-params no-cabac=1:slices=5:scenecut=0", "CAVLC"},
      {"street-main-bframes-qp18-chroma2", "vtest.avi", "-t 6 -vf crop=720:528:0:0",
       "-preset veryfast -profile:v main -qp 18 -bf 2 -x264-params chroma-qp-offset=2:scenecut=0", "CABAC"},
      {"street-x264-default", "vtest.avi", "-t 6 -vf crop=720:528:0:0", "-x264-params scenecut=0", "CABAC"},
      {"film-x264-default", "Megamind.avi", "-t 6", "-x264-params scenecut=0", "CABAC"},
      // Film scaled up, from its dark first frames: smooth pictures.
      {"film-1080p-baseline-from-the-start", "Megamind.avi", "-t 4 -vf scale=1920:1080",
       "-preset veryfast -profile:v baseline -x264-params slices=5:ref=1:scenecut=0", "CAVLC", "1920 x 1080", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string footage = realFootage(c.footage);
    if (footage.empty()) GTEST_SKIP() << "opencv-doc's example clips are not installed";
    const std::string start = std::string(c.footage) == "Megamind.avi" && !c.fromTheStart ? "-ss 4 " : "";
    const std::string clip = cachedClip(std::string("x264-no-sei-") + c.name + ".mp4",
                                        start + "-i " + shellQuote(footage) + " " + c.input + " -an -c:v libx264 " +
                                            c.encoder + " -g 50 -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 -f mp4");
    expectCutRecovered(clip, 60, std::string("lost-index-") + c.name + ".mp4",
                       std::string("Rebuilt parameter sets: ") + c.size + ", " + c.entropy + ", ");
  }
}

// A picture off the macroblock grid is coded padded to it, and the lost SPS
// cropped the padding away again: without the settings SEI the repeated
// last lines of the decoded pictures tell the crop, and a picture on the
// grid gains none (where its edge is plain, the coded size is kept). Each
// case bit-exact where the rest of the sets is found alike; where the
// picture evidence takes another initial QP or chroma offset, the size
// still holds.
TEST(Mp4Clip, LostIndexWithoutSettingsCroppedToThePicture) {
  struct Case {
    const char* name;
    const char* footage;
    const char* input;  // ffmpeg's options after the input
    const char* encoder;
    const char* rebuilt;
    bool bitExact;
    const char* kept;  // what the report says a plain edge keeps at its coded side
  };
  const char* kDefault = "-x264-params scenecut=0";
  const char* kBaseline = "-preset veryfast -profile:v baseline -x264-params slices=5:ref=1:scenecut=0";
  const Case cases[] = {
      {"street-640x360-default", "vtest.avi", "-t 6 -vf scale=640:360", kDefault, "640 x 360, CABAC", true, ""},
      {"street-640x360-baseline", "vtest.avi", "-t 6 -vf scale=640:360", kBaseline, "640 x 360, CAVLC", false, ""},
      {"street-720x404-default", "vtest.avi", "-t 6 -vf scale=720:404", kDefault, "720 x 404, CABAC", true, ""},
      {"street-720x404-baseline", "vtest.avi", "-t 6 -vf scale=720:404", kBaseline, "720 x 404, CAVLC", true, ""},
      {"street-1280x720-default", "vtest.avi", "-t 6 -vf scale=1280:720", kDefault, "1280 x 720, CABAC", true, ""},
      {"street-1280x720-baseline", "vtest.avi", "-t 6 -vf scale=1280:720", kBaseline, "1280 x 720, CAVLC", false, ""},
      {"film-640x360-default", "Megamind.avi", "-t 4 -vf crop=640:360:0:60", kDefault,
       "640 x 360, CABAC", false, "the coded width 640"},
      {"film-640x360-baseline", "Megamind.avi", "-t 4 -vf crop=640:360:0:60", kBaseline,
       "640 x 360, CAVLC", true, "the coded width 640"},
      {"film-1280x720-default", "Megamind.avi", "-t 4 -vf scale=1280:720", kDefault,
       "1280 x 720, CABAC", false, "the coded width 1280, the coded height 720"},
      {"film-1280x720-baseline", "Megamind.avi", "-t 4 -vf scale=1280:720", kBaseline,
       "1280 x 720, CAVLC", true, "the coded width 1280, the coded height 720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string footage = realFootage(c.footage);
    if (footage.empty()) GTEST_SKIP() << "opencv-doc's example clips are not installed";
    const std::string start = std::string(c.footage) == "Megamind.avi" ? "-ss 4 " : "";
    const std::string clip = cachedClip(std::string("x264-no-sei-crop-") + c.name + ".mp4",
                                        start + "-i " + shellQuote(footage) + " " + c.input +
                                            " -an -c:v libx264 " + c.encoder +
                                            " -g 50 -pix_fmt yuv420p -bsf:v filter_units=remove_types=6 -f mp4");
    expectCutRecovered(clip, 60, std::string("lost-index-crop-") + c.name + ".mp4",
                       std::string("Rebuilt parameter sets: ") + c.rebuilt + ", ", false, c.bitExact,
                       c.kept);
  }
}

// The NAL units of an Annex B stream, without their start codes.
std::vector<Bytes> annexBUnits(const Bytes& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<Bytes> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;  // a 4-byte start code's leading zero
    units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
  }
  return units;
}

// Media data whose units stand behind 2-byte lengths (avcC allows 1, 2 or
// 4), with no index: the scan tries 4 bytes, finds nothing that follows
// on, and reads them as 2. Every picture of the stream, bit-exact.
TEST(Mp4Clip, LostIndexTwoByteLengths) {
  const std::string raw = cachedClip("x264-repeat-headers-320x240.h264",
                                     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset "
                                     "veryfast -crf 28 -g 25 -x264-params repeat-headers=1:scenecut=0 "
                                     "-pix_fmt yuv420p -f h264");
  Bytes mdat;
  for (const Bytes& unit : annexBUnits(readFileBytes(raw))) {
    ASSERT_LT(unit.size(), 65536u);
    putBe(mdat, unit.size(), 2);
    mdat.insert(mdat.end(), unit.begin(), unit.end());
  }
  const Bytes file = join({box("ftyp", join({Bytes{'i', 's', 'o', 'm'}, be32(512), Bytes{'i', 's', 'o', 'm'}})),
                           box("mdat", mdat)});
  const PreviewRun r = previewOf("two-byte-lengths.mp4", file, {});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  expectCleanDecode(r.path);
  EXPECT_EQ(pictures(r.path), pictures(raw));
}

// A faststart file that lost its start lost its index with it: with the
// parameter sets in the stream, the data after the zeros is scanned.
TEST(Mp4Clip, LostStartOfAFaststartFileScanned) {
  const std::string clip = cachedClip("x264-repeat-headers-faststart-720x528.mp4",
                                      std::string(kFootage) + "-x264-params repeat-headers=1:scenecut=0 "
                                                              "-movflags +faststart -f mp4");
  Bytes bytes = readFileBytes(clip);
  const std::size_t zeroed = 1u << 20;
  ASSERT_GT(bytes.size(), 2 * zeroed);
  std::fill(bytes.begin(), bytes.begin() + zeroed, 0);
  const PastHead past = picturesPastHead(packetsOf(clip), zeroed);
  const std::size_t keyframesBefore = past.keyframesBefore, expected = past.pictures;
  const PreviewRun r = previewOf("lost-start.mp4", bytes, {"-a"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("The file's start is lost and no index (moov box) was found"), std::string::npos);
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  EXPECT_EQ(ours.size(), expected);
  expectRun(ours, pictures(clip), keyframesBefore * 50);
}

// x264's usual faststart file that lost its start: its index and its
// parameter sets (in the index alone) went with it, and its settings SEI
// with the first keyframe. The sets are rebuilt from the pictures after
// the zeros; every one from the first keyframe past them, bit-exact.
TEST(Mp4Clip, LostStartAndIndexParameterSetsRebuilt) {
  const std::string clip = faststart();
  Bytes bytes = readFileBytes(clip);
  const std::size_t zeroed = 1u << 20;
  ASSERT_GT(bytes.size(), 2 * zeroed);
  std::fill(bytes.begin(), bytes.begin() + zeroed, 0);
  const PastHead past = picturesPastHead(packetsOf(clip), zeroed);
  const std::size_t keyframesBefore = past.keyframesBefore, expected = past.pictures;
  const PreviewRun r = previewOf("lost-start-no-sets.mp4", bytes, {});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("The file's start is lost and no index (moov box) was found"), std::string::npos);
  EXPECT_NE(r.result.output.find("Rebuilt parameter sets: 720 x 528, CABAC, "), std::string::npos) << r.result.output;
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  EXPECT_EQ(ours.size(), expected);
  expectRun(ours, pictures(clip), keyframesBefore * 50);
}

// Noise after a zeroed head is not taken for the media data of an MP4 that
// lost its start with its index: it goes on to the AVI scan.
TEST(Mp4Clip, NoiseAfterALostStartIsNoMediaData) {
  Bytes bytes(8u << 20, 0);
  std::uint32_t seed = 2024;
  for (std::size_t i = 1u << 20; i < bytes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  const PreviewRun r = previewOf("lost-start-noise.mp4", bytes, {});
  EXPECT_EQ(r.result.output.find("no index (moov box) was found"), std::string::npos) << r.result.output;
  EXPECT_EQ(r.result.output.find("parameter sets were in the lost index"), std::string::npos);
  EXPECT_NE(r.result.output.find("Null padding at start of file"), std::string::npos);
}

// A hole in the index's sample tables: the sample description still holds
// the parameter sets, with which the media data is scanned.
TEST(Mp4Clip, DamagedIndexLendsItsParameterSets) {
  const std::string clip = moovAtEnd();
  Bytes bytes = readFileBytes(clip);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t moov = text.rfind("moov");
  const std::size_t stsz = text.find("stsz", moov);
  ASSERT_NE(stsz, std::string::npos);
  std::fill(bytes.begin() + stsz - 4, bytes.begin() + std::min(bytes.size(), stsz + 2000), 0);
  const PreviewRun r = previewOf("damaged-index.mp4", bytes, {});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("The index's sample tables are damaged; the media data is scanned"), std::string::npos);
  expectCleanDecode(r.path);
  EXPECT_EQ(pictures(r.path), pictures(clip));
}

// A hole in the index that took the sample tables and the parameter sets
// of the sample description (its avcC): the sets are rebuilt from the
// media data, scanned for every picture.
TEST(Mp4Clip, DamagedIndexWithoutParameterSetsRebuilt) {
  const std::string clip = moovAtEnd();
  Bytes bytes = readFileBytes(clip);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t moov = text.rfind("moov");
  const std::size_t avcC = text.find("avcC", moov);
  const std::size_t stsz = text.find("stsz", moov);
  ASSERT_NE(avcC, std::string::npos);
  ASSERT_NE(stsz, std::string::npos);
  std::fill(bytes.begin() + avcC + 4, bytes.begin() + avcC + 24, 0);
  std::fill(bytes.begin() + stsz - 4, bytes.begin() + std::min(bytes.size(), stsz + 2000), 0);
  const PreviewRun r = previewOf("damaged-index-no-sets.mp4", bytes, {});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("The index's sample tables are damaged; the media data is scanned for H.264 "
                                 "units.\n"),
            std::string::npos)
      << r.result.output;
  EXPECT_NE(r.result.output.find("Rebuilt parameter sets: 720 x 528, CABAC, "), std::string::npos);
  expectCleanDecode(r.path);
  EXPECT_EQ(pictures(r.path), pictures(clip));
}

// A variable rate (ten pictures left out of the recording): with -l the
// pictures keep their times, dropped frames standing in the gap.
TEST(Mp4Clip, VariableRateKeptByTheTimeline) {
  const std::string clip = cachedClip("x264-vfr-320x240.mp4",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                      "-vf select='not(between(n\\,30\\,39))' -fps_mode vfr "
                                      "-c:v libx264 -preset veryfast -bf 0 -g 25 -f mp4");
  for (const bool timeline : {false, true}) {
    SCOPED_TRACE(timeline ? "-l" : "no -l");
    const PreviewRun r = previewOf("vfr.mp4", readFileBytes(clip), timeline ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanDecode(r.path);
    std::vector<std::uint32_t> sizes;
    for (const IndexedChunk& c : readAviIndex(r.path)) {
      if (c.tag == "00dc") sizes.push_back(c.size);
    }
    ASSERT_EQ(sizes.size(), timeline ? 100u : 90u);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool gap = timeline && i >= 30 && i < 40;
      EXPECT_EQ(sizes[i] == 0, gap) << i;
    }
    if (!timeline) {
      EXPECT_EQ(pictures(r.path), pictures(clip));
    }
  }
}

TEST(Mp4Clip, SwitchesChooseTheKeyframes) {
  const std::string clip = faststart();
  const std::vector<std::string> intactPictures = pictures(clip);
  // -k 2 -n 2: from the second keyframe, the copy ending once a second
  // keyframe was written (its group of 50, and that keyframe).
  const PreviewRun r = previewOf("switches.mp4", readFileBytes(clip), {"-k", "2", "-n", "2"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  expectCleanDecode(r.path);
  const std::vector<std::string> ours = pictures(r.path);
  ASSERT_EQ(ours.size(), 51u);
  expectRun(std::vector<std::string>(ours.begin(), ours.begin() + 50), intactPictures, 50);
  EXPECT_EQ(ours.back(), intactPictures[100]);

  // -s: the copy ends once about that many bytes were written.
  const PreviewRun sized = previewOf("switches.mp4", readFileBytes(clip), {"-s", "300000"});
  ASSERT_EQ(sized.result.status, 0) << sized.result.output;
  expectCleanDecode(sized.path);
  const std::vector<std::string> few = pictures(sized.path);
  ASSERT_FALSE(few.empty());
  EXPECT_LT(few.size(), intactPictures.size() / 2);
  const std::size_t moviBytes = readFileBytes(sized.path).size();
  EXPECT_GT(moviBytes, 300000u);
  EXPECT_LT(moviBytes, 300000u + 200000u);

  const PreviewRun tooFar = previewOf("switches.mp4", readFileBytes(clip), {"-k", "9"});
  EXPECT_EQ(tooFar.result.status, 1);
  EXPECT_NE(tooFar.result.output.find("There are less than 9 keyframes in this file.\n"), std::string::npos);
}

// The codecs an index may name, beside x264 and AAC: each intact file's
// pictures and sound come through whole.
TEST(Mp4Clip, CodecsTheIndexNames) {
  struct Case {
    const char* name;
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {"mjpeg-twos.mov", "-c:v mjpeg -q:v 5 -c:a pcm_s16be -f mov", "Codec pcm"},
      {"mpeg4-sowt.mov", "-c:v mpeg4 -q:v 4 -c:a pcm_s16le -f mov", "Codec pcm"},
      {"x264-mp3.mp4", "-c:v libx264 -preset veryfast -c:a libmp3lame -b:a 128k -f mp4", "Codec mp3"},
      {"mpeg4-ac3.mp4", "-c:v mpeg4 -c:a ac3 -f mp4", "Codec ac3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = cachedClip(std::string("index-") + c.name,
                                        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 " +
                                            std::string(c.args));
    const PreviewRun r = previewOf(c.name, readFileBytes(clip), {"-a"});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find(c.line), std::string::npos);
    expectCleanDecode(r.path);
    EXPECT_EQ(pictures(r.path), pictures(clip));
    // The sound decodes alike; the preview also plays what the index's
    // edit list trims (an encoder's priming).
    const auto pcm = [](const std::string& path) {
      return runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:a:0 -f s16le - 2>/dev/null").output;
    };
    const std::string theirs = pcm(clip);
    ASSERT_GT(theirs.size(), 100000u);
    EXPECT_NE(pcm(r.path).find(theirs.substr(0, theirs.size() - 8192)), std::string::npos);
  }
}

// MP3 frames lost in a hole: with -l each becomes a silent frame, so that
// the sound after the hole stays in step.
TEST(Mp4Clip, LostMpegAudioBecomesSilenceWithTheTimeline) {
  const std::string clip = cachedClip("x264-mp3-noise-320x240.mp4",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6,noise=alls=10:allf=t "
                                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 -c:v libx264 "
                                      "-preset veryfast -g 25 -c:a libmp3lame -b:a 128k -f mp4");
  Bytes bytes = readFileBytes(clip);
  ASSERT_GT(bytes.size(), 300000u);
  std::fill(bytes.begin() + 200000, bytes.begin() + 200000 + 65536, 0);
  std::size_t intactAudio = 0;
  for (const Packet& p : packetsOf(clip)) intactAudio += !p.video;
  for (const bool timeline : {false, true}) {
    SCOPED_TRACE(timeline ? "-l" : "no -l");
    std::vector<std::string> args = {"-a"};
    if (timeline) args.push_back("-l");
    const PreviewRun r = previewOf("mp3-hole.mp4", bytes, args);
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    expectCleanDecode(r.path);
    std::size_t audio = 0;
    for (const IndexedChunk& c : readAviIndex(r.path)) audio += c.tag == "01wb";
    if (timeline) {
      EXPECT_EQ(audio, intactAudio);
    } else {
      EXPECT_LT(audio, intactAudio);
    }
  }
}

// A phone held upright: the video track's display matrix turns the picture
// 90 degrees clockwise. This ffmpeg writes no matrix of its own (neither
// -metadata rotate nor -display_rotation), so the clip's is set in place.
// The preview is as stored and says so; the sheet's tiles are turned,
// taller than wide.
TEST(Mp4Clip, RotationTurnsTheSheetsTiles) {
  const std::string clip = cachedClip("x264-320x240-rotation.mp4",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset "
                                      "veryfast -g 25 -f mp4");
  Bytes bytes = readFileBytes(clip);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t tkhd = text.find("tkhd");
  ASSERT_NE(tkhd, std::string::npos);
  ASSERT_EQ(bytes.at(tkhd + 4), 0) << "a version 0 track header";
  // The matrix's a, b, c, d (16.16): 0, 1, -1, 0.
  const std::size_t matrix = tkhd + 4 + 40;
  const std::uint32_t turned[] = {0, 0x00010000, 0, 0xFFFF0000, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    for (int b = 0; b < 4; ++b) bytes.at(matrix + i * 4 + b) = static_cast<std::uint8_t>(turned[i] >> (24 - 8 * b));
  }
  const PreviewRun r = previewOf("rotated.mp4", bytes, {"-t"});
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("The picture is meant to be turned 90 degrees clockwise; an AVI cannot carry that, "
                                 "so players will show it unturned.\n"),
            std::string::npos)
      << r.result.output;
  EXPECT_EQ(pictures(r.path), pictures(clip));
  // 16 tiles, four rows of them under the heading: a tile of the turned
  // picture is 320 rows high (240 x 320); unturned it would be 180.
  const Bytes png = readFileBytes(scratchPath("rotated.mp4-preview.png"));
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  EXPECT_EQ(be32(16), 980u);
  EXPECT_GE(be32(20), 4u * (320 + 4) + 4);
  EXPECT_LT(be32(20), 4u * (320 + 4) + 4 + 4 * 18);
}

// Real film footage (the example clip of opencv-doc, looped three times)
// at its own 720 x 528, x264 with B-frames and AAC, moov at the end, as a
// download writes it. The first MiB zeroed (the index at the end found),
// the sample tables hit (the data scanned with the index's parameter
// sets): 0 decode errors, and at least 95 % of the pictures from the first
// keyframe past the zeros, all of them with the index's sets, each the
// intact file's own in its order. (Its pictures' first units are often
// 256 to 511 bytes long, and its sound is one or two AAC frames between
// pictures: both once cost pictures.)
TEST(Mp4Clip, RealFilmFootageRecovered) {
  const std::string film = realFootage("Megamind.avi");
  if (film.empty()) GTEST_SKIP() << "opencv-doc's example clips are not installed";
  const std::string clip = cachedClip("film-x264-aac-720x528.mp4",
                                      "-stream_loop 2 -i " + shellQuote(film) +
                                          " -c:v libx264 -preset veryfast -crf 20 -bf 3 -pix_fmt yuv420p "
                                          "-c:a aac -b:a 128k -f mp4");
  const Bytes intact = readFileBytes(clip);
  const std::vector<Packet> packets = packetsOf(clip);
  const std::vector<std::string> intactPictures = pictures(clip);
  ASSERT_GT(intact.size(), 3u << 20);
  struct Case {
    const char* name;
    bool zeroedHead;  // the first MiB zeroed, else the index's sample sizes
    int percentKept;  // of the pictures that the damage leaves decodable
  };
  const Case cases[] = {{"first MiB zeroed", true, 95}, {"sample tables hit", false, 100}};
  constexpr std::size_t kZeroed = 1u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = intact;
    std::size_t expected = 0;
    if (c.zeroedHead) {
      std::fill(bytes.begin(), bytes.begin() + kZeroed, 0);
      bool started = false;
      for (const Packet& p : packets) {
        if (!p.video) continue;
        started = started || (p.keyframe && p.pos >= kZeroed);
        expected += started;
      }
    } else {
      const std::string text(bytes.begin(), bytes.end());
      const std::size_t stsz = text.find("stsz", text.rfind("moov"));
      ASSERT_NE(stsz, std::string::npos);
      std::fill(bytes.begin() + stsz - 4, bytes.begin() + std::min(bytes.size(), stsz + 2000), 0);
      expected = intactPictures.size();
    }
    const PreviewRun r = previewOf("film.mp4", bytes, {});
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("Resolution is 720 x 528.\n"), std::string::npos) << r.result.output;
    expectCleanDecode(r.path);
    const std::vector<std::string> ours = pictures(r.path);
    std::size_t exact = 0;
    auto at = intactPictures.begin();
    for (const std::string& picture : ours) {
      const auto found = std::find(at, intactPictures.end(), picture);
      if (found == intactPictures.end()) continue;
      ++exact;
      at = found;
    }
    EXPECT_LE(ours.size(), expected);
    EXPECT_GE(exact * 100, expected * c.percentKept) << exact << " of " << expected;
  }
}

// The film cut at 30/60/90 % without its index, encoded as x264 writes it
// (its parameter sets only in the lost index: rebuilt) and with its headers
// repeated in its keyframes: every picture wholly before the cut,
// bit-exact, with 0 decode errors, and at least 99 % of the AAC frames
// wholly before the cut, each the intact file's own in its order. One or
// two AAC frames lie between every two pictures, and where one ends and the
// next begins they often mimic a unit.
TEST(Mp4Clip, RealFilmFootageCutWithoutItsIndex) {
  const std::string film = realFootage("Megamind.avi");
  if (film.empty()) GTEST_SKIP() << "opencv-doc's example clips are not installed";
  struct Case {
    const char* name;
    const char* x264;  // x264 parameters
    const char* line;  // what the console says of the sets or the rate
    std::vector<int> cuts;
  };
  const Case cases[] = {
      {"film-x264-aac-720x528.mp4", "", "Rebuilt parameter sets: 720 x 528, CABAC, ", {30, 60, 90}},
      // The stream's own timing states the rate.
      {"film-x264-repeat-headers-aac-720x528.mp4", "-x264-params repeat-headers=1 ",
       "AAC LC, 2 channels at 48000 Hz (inferred from its frames), which gives the video 23.976 frames per second.",
       {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = cachedClip(c.name, "-stream_loop 2 -i " + shellQuote(film) +
                                                    " -c:v libx264 -preset veryfast -crf 20 -bf 3 " + c.x264 +
                                                    "-pix_fmt yuv420p -c:a aac -b:a 128k -f mp4");
    const Bytes intact = readFileBytes(clip);
    const std::vector<Packet> packets = packetsOf(clip);
    const std::vector<std::string> intactPictures = pictures(clip);
    for (const int percent : c.cuts) {
      SCOPED_TRACE(std::to_string(percent) + " %");
      const std::size_t cut = intact.size() * percent / 100;
      const PreviewRun r = previewOf("film-cut.mp4", Bytes(intact.begin(), intact.begin() + cut), {"-a"});
      ASSERT_EQ(r.result.status, 0) << r.result.output;
      EXPECT_NE(r.result.output.find(c.line), std::string::npos) << r.result.output;
      EXPECT_NE(r.result.output.find("AAC LC, 2 channels at 48000 Hz (inferred from its frames)"), std::string::npos);
      expectCleanDecode(r.path);
      const std::vector<std::string> ours = pictures(r.path);
      EXPECT_EQ(ours.size(), decodableWith(packets, {}, cut).pictures);
      auto at = intactPictures.begin();
      for (const std::string& picture : ours) {
        at = std::find(at, intactPictures.end(), picture);
        ASSERT_NE(at, intactPictures.end());
      }
      const SoundKept sound = soundKept(r.path, intact, packets, cut);
      EXPECT_GE(sound.kept * 100, sound.before * 99) << sound.kept << " of " << sound.before;
    }
  }
}

TEST(Mp4Clip, HevcIsNamedAndRefused) {
  const std::string clip = cachedClip("index-hevc.mp4",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx265 -preset "
                                      "ultrafast -x265-params log-level=error -f mp4");
  const PreviewRun r = previewOf("hevc.mp4", readFileBytes(clip), {});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.output.find("HEVC (H.265) video cannot be previewed yet"), std::string::npos);
}

}  // namespace
