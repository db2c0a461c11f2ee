// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"
#include "support/chunk_fixture.h"
#include "support/ebml_builder.h"
#include "run/run_report.h"

namespace {

// Builds small Matroska files in memory and checks what MatroskaContainer makes of them: the video
// and audio facts taken from the track entries, and the units that next() hands out. The helpers
// nest as the format does: entry and videoOf make a track entry, fileOf puts Tracks and Clusters
// into a Segment behind the EBML header, and open writes the result to a scratch file and
// constructs the container on it. Tests then either read facts() or drain next() until it returns
// false.
constexpr std::uint64_t kVideo = 1;
constexpr std::uint64_t kAudio = 2;

// The arguments are already encoded elements and are joined as they are, with Tracks ahead of the
// Clusters. No Info element is written, so block times count in Matroska's default ticks of one
// millisecond.
Bytes fileOf(const Bytes& tracks, const std::vector<Bytes>& clusters) {
  Bytes body = tracks;
  for (const Bytes& c : clusters) body.insert(body.end(), c.begin(), c.end());
  return ebml::join({ebml::header(), ebml::element(kSegmentId, body)});
}

// An empty codecPrivate leaves the CodecPrivate element out altogether instead of writing one of
// size 0. Whatever is in `more` must be encoded elements, which become further children of the
// TrackEntry.
Bytes entry(std::uint64_t number, std::uint64_t type, const std::string& codecId, const Bytes& codecPrivate,
            std::initializer_list<Bytes> more = {}) {
  Bytes body = ebml::join({ebml::uintElement(kTrackNumberId, number), ebml::uintElement(kTrackTypeId, type),
                           ebml::stringElement(kCodecIdId, codecId)});
  if (!codecPrivate.empty()) {
    const Bytes p = ebml::element(kCodecPrivateId, codecPrivate);
    body.insert(body.end(), p.begin(), p.end());
  }
  for (const Bytes& m : more) body.insert(body.end(), m.begin(), m.end());
  return ebml::element(kTrackEntryId, body);
}

Bytes videoOf(std::uint64_t width, std::uint64_t height) {
  return ebml::master(kVideoId, {ebml::uintElement(kPixelWidthId, width), ebml::uintElement(kPixelHeightId, height)});
}

// Members are destroyed in reverse order, so the container goes before the InputFile it was
// constructed on. Keep the input declared first.
struct Opened {
  std::optional<InputFile> input;
  std::optional<MatroskaContainer> container;
};
// Fills a caller's Opened instead of returning one, because ASSERT_TRUE can only be used in a
// function returning void. Standard output is captured around openInput and dropped, which keeps
// its messages out of the test log.
void open(const Bytes& bytes, Opened& opened) {
  testing::internal::CaptureStdout();
  opened.input = openInput(saveScratch("container.mkv", bytes), runReport());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened.input);
  opened.container.emplace(*opened.input);
}

// A BITMAPINFOHEADER naming its compression code.
Bytes bitmapInfo(const char* code) {
  // Only the size field, 40 in its little-endian low byte, and the compression code at bytes 16 to
  // 19 are set. Width and height stay 0, so the 320x240 expected of the XVID row has to come from
  // the track's Video element.
  Bytes header(40, 0);
  header[0] = 40;
  for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<std::uint8_t>(code[i]);
  return header;
}

TEST(MatroskaContainer, VideoFactsByCodecId) {
  struct Case {
    const char* codecId;
    Bytes codecPrivate;
    fourcc codec;        // null when not an AVI codec
    bool matroskaOnly;
    bool refused;
  };
  // Three outcomes: a codec an AVI can carry, one good only for Matroska (VP9, AV1: null codec but
  // no refusal), and a refused one. The two V_MS/VFW/FOURCC rows differ only in the compression
  // code, which must therefore decide between them.
  const Case cases[] = {
      {"V_MJPEG", {}, kCodecMjpg, false, false},
      {"V_MPEG4/ISO/ASP", {0x00, 0x00, 0x01, 0xB0, 0x01}, kCodecXvid, false, false},
      {"V_MS/VFW/FOURCC", bitmapInfo("XVID"), kCodecXvid, false, false},
      {"V_MS/VFW/FOURCC", bitmapInfo("WMV3"), kCodecNull, false, true},
      {"V_VP9", {}, kCodecNull, true, false},
      {"V_AV1", {}, kCodecNull, true, false},
      {"V_MPEGH/ISO/HEVC", {}, kCodecNull, false, true},
      {"V_THEORA", {}, kCodecNull, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecId);
    const Bytes tracks = ebml::master(kTracksId, {entry(kVideo, 1, c.codecId, c.codecPrivate, {videoOf(320, 240)})});
    Opened o;
    open(fileOf(tracks, {ebml::cluster(0, {ebml::simpleBlock(kVideo, 0, true, ebml::frameBytes(600, 1))})}), o);
    const ContainerFacts& facts = o.container->facts();
    EXPECT_EQ(facts.codec, c.codec);
    EXPECT_EQ(o.container->matroskaOnly(), c.matroskaOnly);
    EXPECT_EQ(!facts.videoRefusal.empty(), c.refused) << facts.videoRefusal;
    if (!c.refused) {
      EXPECT_EQ(facts.width, 320);
      EXPECT_EQ(facts.height, 240);
    }
    // Both Xvid rows reach the first test; the size tells them apart. The 5 bytes of
    // V_MPEG4/ISO/ASP are stream headers and must come back unchanged, while the 40 bytes of the
    // other row are a BITMAPINFOHEADER.
    if (c.codec == kCodecXvid && c.codecPrivate.size() < 40) {
      EXPECT_EQ(facts.keyframeHeaders, c.codecPrivate);
    }
  }
}

TEST(MatroskaContainer, AudioFormatsFromTheTrackEntry) {
  const Bytes audio = ebml::master(kAudioId, {ebml::floatElement(kSamplingFrequencyId, 44100.0),
                                              ebml::uintElement(kChannelsId, 2), ebml::uintElement(kBitDepthId, 16)});
  struct Case {
    const char* codecId;
    Bytes codecPrivate;
    std::uint16_t formatTag;  // 0: none an AVI carries
    std::uint32_t sampleRate;
    std::uint16_t blockAlign;
  };
  // 0x11 0x90 reads as the bits 00010 0011 0010: AAC-LC, rate index 3 (48 kHz), 2 channels. PCM's
  // block is 2 channels of 16 bits, so 4 bytes. Opus leaves every field 0, even the rate, though
  // the entry states 44100.
  const Case cases[] = {
      // The AudioSpecificConfig's rate (48 kHz) over the entry's.
      {"A_AAC", {0x11, 0x90}, kWaveFormatAac, 48000, 768 * 2},
      {"A_PCM/INT/LIT", {}, kWaveFormatPcm, 44100, 4},
      {"A_OPUS", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecId);
    const Bytes tracks = ebml::master(kTracksId, {entry(kVideo, 1, "V_MJPEG", {}, {videoOf(320, 240)}),
                                                  entry(kAudio, 2, c.codecId, c.codecPrivate, {audio})});
    Opened o;
    open(fileOf(tracks, {ebml::cluster(0, {ebml::simpleBlock(kVideo, 0, true, ebml::frameBytes(600, 1)),
                                           ebml::simpleBlock(kAudio, 0, true, ebml::frameBytes(300, 2)),
                                           ebml::simpleBlock(kAudio, 20, true, ebml::frameBytes(300, 3))})}),
         o);
    const AudioFormat& format = o.container->facts().audio;
    EXPECT_EQ(format.formatTag, c.formatTag);
    EXPECT_EQ(format.sampleRate, c.sampleRate);
    EXPECT_EQ(format.blockAlign, c.blockAlign);
    if (c.formatTag == kWaveFormatAac) {
      EXPECT_EQ(format.extra, c.codecPrivate);
    }
    // Audio an AVI cannot carry is still the audio track, for a Matroska preview.
    EXPECT_NE(o.container->audioTrack(), nullptr);
    // The refusal text is empty exactly when a format tag was found.
    EXPECT_EQ(o.container->facts().audioRefusal.empty(), c.formatTag != 0);
  }
}

TEST(MatroskaContainer, StrippedHeaderBytesPutBackAndAHoleMarksAFrameLost) {
  const Bytes stripped = {0xFF, 0xD8};
  // Algorithm 3 is header stripping: the settings hold the bytes taken off the front of every
  // frame, which a reader must put back.
  const Bytes encodings = ebml::master(
      kContentEncodingsId,
      {ebml::master(kContentEncodingId,
                    {ebml::master(kContentCompressionId,
                                  {ebml::uintElement(kContentCompAlgoId, 3), ebml::element(kContentCompSettingsId, stripped)})})});
  const Bytes tracks = ebml::master(kTracksId, {entry(kVideo, 1, "V_MJPEG", {}, {videoOf(320, 240), encodings})});
  std::vector<Bytes> blocks;
  // Each frame gets its own seed, so the fourth payload can be found by its bytes below. Blocks
  // stand 40 ms apart and only the first is a keyframe.
  for (int i = 0; i < 6; ++i) {
    blocks.push_back(ebml::simpleBlock(kVideo, static_cast<std::int16_t>(40 * i), i == 0,
                                       ebml::frameBytes(2000, static_cast<std::uint8_t>(i + 1))));
  }
  Bytes bytes = fileOf(tracks, {ebml::cluster(0, blocks)});
  // A hole over the fourth block, from its element's ID on (ID, 2-byte
  // size, track, timecode, flags: 7 bytes before the payload).
  const Bytes fourth = ebml::frameBytes(2000, 4);
  const auto at = std::search(bytes.begin(), bytes.end(), fourth.begin(), fourth.end()) - bytes.begin();
  constexpr std::ptrdiff_t kBlockHeader = 7;
  // Confirms the 7-byte count before anything is zeroed: if the header had another length, the
  // hole would start at the wrong byte.
  ASSERT_EQ(bytes[at - kBlockHeader], kSimpleBlockId);
  std::fill(bytes.begin() + at - kBlockHeader, bytes.begin() + at + 2000, 0);
  Opened o;
  open(bytes, o);
  std::vector<ContainerUnit> units;
  ContainerUnit unit;
  while (o.container->next(unit)) units.push_back(unit);

  ASSERT_EQ(units.size(), 6u);  // five frames, and a lost one where the hole was
  // The lost unit keeps the fourth block's place in the order, between the frames on either side
  // of it.
  const std::vector<bool> lost = {false, false, false, true, false, false};
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].lost, lost[i]) << i;
    if (units[i].lost) continue;
    // 2 bytes put back and the 2000 stored in the block.
    ASSERT_GE(units[i].payload.size(), 2002u);
    EXPECT_EQ(Bytes(units[i].payload.begin(), units[i].payload.begin() + 2), stripped);
  }
  EXPECT_TRUE(units[0].keyframe);
  // The sixth block, at 5 * 40 = 200 ms, still has its right time although it comes after the
  // hole.
  EXPECT_DOUBLE_EQ(units[5].time, 0.2);
}

// Frames laced behind a block's one time are spread to the next block's
// time; where that time lies before it (damage, or a muxer's slip) they
// stay without a time, and say so: time 0, not a time counted backwards.
TEST(MatroskaContainer, LacedFramesTimedOnlyWhenTheNextTimeLiesAfter) {
  // The audio entry has no DefaultDuration, so it gives no frame length from which the laced
  // frames could be timed.
  const Bytes audio = ebml::master(kAudioId, {ebml::floatElement(kSamplingFrequencyId, 44100.0),
                                              ebml::uintElement(kChannelsId, 2), ebml::uintElement(kBitDepthId, 16)});
  const Bytes tracks = ebml::master(kTracksId, {entry(kVideo, 1, "V_MJPEG", {}, {videoOf(320, 240)}),
                                                entry(kAudio, 2, "A_PCM/INT/LIT", {}, {audio})});
  const std::vector<Bytes> laced = {ebml::frameBytes(40, 2), ebml::frameBytes(40, 3), ebml::frameBytes(40, 4)};
  struct Case {
    const char* name;
    std::int16_t nextTime;  // ms
    std::vector<bool> timed;
    std::vector<double> times;
  };
  // The laced block stands at 100 ms. With the next at 130, its three frames share 30 ms, 10 each.
  // With the next at 50, only the first frame keeps the block's own time; the last entry is the
  // next block, timed by itself in both cases.
  const Case cases[] = {
      {"after", 130, {true, true, true, true}, {0.1, 0.11, 0.12, 0.13}},
      {"before", 50, {true, false, false, true}, {0.1, 0.0, 0.0, 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    open(fileOf(tracks, {ebml::cluster(0, {ebml::simpleBlock(kVideo, 0, true, ebml::frameBytes(600, 1)),
                                           ebml::element(kSimpleBlockId, ebml::blockBody(kAudio, 100, kBlockFlagKeyframe,
                                                                                         laced, ebml::Lacing::Xiph)),
                                           ebml::simpleBlock(kAudio, c.nextTime, true, ebml::frameBytes(40, 5))})}),
         o);
    std::vector<ContainerUnit> sound;
    ContainerUnit unit;
    while (o.container->next(unit)) {
      // The video block's unit comes out of the same next() calls and is left aside.
      if (unit.kind == StreamKind::Audio) sound.push_back(unit);
    }
    ASSERT_EQ(sound.size(), c.timed.size());
    for (std::size_t i = 0; i < sound.size(); ++i) {
      EXPECT_EQ(sound[i].timed, c.timed[i]) << i;
      // The spread times come from a division, so they are compared within a tolerance.
      EXPECT_NEAR(sound[i].time, c.times[i], 1e-9) << i;
    }
  }
}

}  // namespace
