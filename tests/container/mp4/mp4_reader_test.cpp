// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/mp4_reader.h"

#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/iso_boxes.h"
#include "run/run_report.h"

namespace {

// Runs whole MP4 files through the reader's full path: the test builds tracks, isoMediaFile lays
// them out, opened saves and opens the result, probeIsoMedia locates the moov, and Mp4Reader turns
// the index into facts and units. The tests then compare stream facts, unit order, times and
// payloads with what went in. They also cover zeroed samples, which come back marked as lost, and
// video codings that are refused with a message.
InputFile opened(const Bytes& bytes) {
  testing::internal::CaptureStdout();
  std::optional<InputFile> input = openInput(saveScratch("reader.mp4", bytes), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(input);
  return input ? std::move(*input) : InputFile();
}

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x01, 0x40};
const Bytes kPps = {0x68, 0xCB, 0x83, 0xCB, 0x20};

Bytes avcC() {
  // The low two bits of 0xFF hold the length size less one: 3 means 4-byte lengths, which is what
  // avcSample writes. The low five bits of 0xE1 count one SPS, whose own length follows in two
  // bytes.
  return join({Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(kSps.size())}, kSps,
               Bytes{1, 0, static_cast<std::uint8_t>(kPps.size())}, kPps});
}

// A length-prefixed H.264 sample: one unit of `size` bytes of type `type`.
Bytes avcSample(std::uint8_t type, std::size_t size) {
  // The length counts the type byte but not itself: size 300 gives 304 bytes, made of 4 for the
  // length, the type and 299 of filler. The filler must not be zero, or the sample would count as
  // lost. A size of 0 would cut the type off again.
  Bytes s = be32(static_cast<std::uint32_t>(size));
  s.push_back(type);
  s.resize(4 + size, 0x5A);
  return s;
}

// AudioSpecificConfig of AAC-LC, 44.1 kHz, 2 channels, in an esds.
Bytes esdsAac() {
  const Bytes asc = {0x12, 0x10};
  const Bytes specific = join({Bytes{0x05, 2}, asc});
  // The 13 counts the fixed fields: 5 bytes from 0x40 on and two 4-byte bit rates. With the 4
  // bytes of the nested descriptor the length is 17. Each length is written as a single byte,
  // which holds up to 127.
  const Bytes config = join({Bytes{0x04, static_cast<std::uint8_t>(13 + specific.size()), 0x40, 0x15, 0, 0, 0},
                             be32(128000), be32(128000), specific});
  const Bytes es = join({Bytes{0x03, static_cast<std::uint8_t>(3 + config.size()), 0, 1, 0}, config});
  return box("esds", join({Bytes{0, 0, 0, 0}, es}));
}

struct Read {
  ContainerFacts facts;
  std::vector<ContainerUnit> units;
};
Read readAll(const Bytes& file) {
  const InputFile input = opened(file);
  const IsoMediaProbe probe = probeIsoMedia(input);
  EXPECT_TRUE(probe.moov.found());
  Mp4Reader reader(input, probe.moov);
  // The facts are taken before the first call of next, so they show what the reader knows without
  // having delivered a unit.
  Read read{reader.facts(), {}};
  ContainerUnit unit;
  while (reader.next(unit)) read.units.push_back(unit);
  return read;
}

TEST(Mp4Reader, VideoAndAudioAsTheIndexStatesThem) {
  IsoTrack video{"vide", visualEntry("avc1", 720, 528, box("avcC", avcC())),
                 {avcSample(0x65, 300), avcSample(0x41, 100), avcSample(0x41, 120)}, {1}, 1000, 40};
  IsoTrack audio{"soun", soundEntry("mp4a", 2, 16, 44100, esdsAac()), {Bytes(50, 0x21), Bytes(60, 0x21)}, {}, 44100, 1024};
  for (const bool moovFirst : {false, true}) {
    SCOPED_TRACE(moovFirst ? "faststart" : "moov at the end");
    const Read r = readAll(isoMediaFile({video, audio}, moovFirst));
    EXPECT_EQ(r.facts.codec, kCodecH264);
    EXPECT_EQ(r.facts.width, 720);
    EXPECT_EQ(r.facts.height, 528);
    EXPECT_DOUBLE_EQ(r.facts.frameRate, 25.0);
    EXPECT_EQ(r.facts.videoForm.lengthSize, 4);
    // Parameter sets come out with start codes in front, in place of the lengths they have in the
    // avcC. Sample payloads keep their length prefixes, as the comparison with video.samples[1]
    // shows.
    EXPECT_EQ(r.facts.videoForm.parameterSets, join({Bytes{0, 0, 0, 1}, kSps, Bytes{0, 0, 0, 1}, kPps}));
    EXPECT_EQ(r.facts.audio.formatTag, kWaveFormatAac);
    EXPECT_EQ(r.facts.audio.channels, 2);
    EXPECT_EQ(r.facts.audio.sampleRate, 44100u);
    EXPECT_EQ(r.facts.audio.extra, (Bytes{0x12, 0x10}));
    // The esds states 128000 bits per second, and 128000 / 8 = 16000.
    EXPECT_EQ(r.facts.audio.bytesPerSecond, 16000u);
    // In file order: a video sample, then an audio one, in turn.
    ASSERT_EQ(r.units.size(), 5u);
    const StreamKind order[] = {StreamKind::Video, StreamKind::Audio, StreamKind::Video, StreamKind::Audio,
                                StreamKind::Video};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.units[i].kind, order[i]) << i;
    EXPECT_TRUE(r.units[0].keyframe);
    EXPECT_FALSE(r.units[2].keyframe);
    EXPECT_EQ(r.units[2].payload, video.samples[1]);
    // Times follow each track's own clock. Unit 4 is the third video sample, 2 * 40 / 1000 = 0.08
    // s; unit 3 is the second audio sample, one step of 1024 at 44100 Hz.
    EXPECT_DOUBLE_EQ(r.units[4].time, 0.08);
    EXPECT_DOUBLE_EQ(r.units[3].time, 1024.0 / 44100);
  }
}

TEST(Mp4Reader, ZeroedSamplesAreLost) {
  struct Case {
    const char* name;
    std::string entry;
    Bytes sample;
    bool lost;
  };
  Bytes innerAvcZeros = avcSample(0x41, 100);
  std::fill(innerAvcZeros.begin() + 50, innerAvcZeros.begin() + 54, 0);
  Bytes ac3Zeros(400, 0x0B);
  std::fill(ac3Zeros.begin() + 100, ac3Zeros.begin() + 130, 0);  // a tone's zeros, not damage
  Bytes ac3Hole = ac3Zeros;
  // This run is 256 zeros long, where the tone's had 30: inside an AC-3 sample the length of the
  // run decides.
  std::fill(ac3Hole.begin() + 100, ac3Hole.begin() + 356, 0);
  Bytes ac3ZeroStart = ac3Zeros;
  // At either edge of an AC-3 sample eight zeros are enough, though 30 inside it are not.
  std::fill(ac3ZeroStart.begin(), ac3ZeroStart.begin() + 8, 0);
  Bytes ac3ZeroEnd = ac3Zeros;
  std::fill(ac3ZeroEnd.end() - 8, ac3ZeroEnd.end(), 0);
  const Case cases[] = {
      {"H.264, four zeros inside", "avc1", innerAvcZeros, true},
      {"H.264, sound", "avc1", avcSample(0x41, 100), false},
      {"AC-3, a tone's zeros", "ac-3", ac3Zeros, false},
      {"AC-3, a hole inside", "ac-3", ac3Hole, true},
      {"AC-3, zeroed start", "ac-3", ac3ZeroStart, true},
      {"AC-3, zeroed end", "ac-3", ac3ZeroEnd, true},
      {"PCM silence", "sowt", Bytes(400, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool video = c.entry == "avc1";
    // The first sample of each track is sound: it describes the stream.
    Bytes first = video ? avcSample(0x65, 100) : Bytes{0x0B, 0x77, 0x1E, 0x85, 0x14, 0x40, 0x2F, 0x84};
    first.resize(video ? first.size() : 400, 0x11);
    const IsoTrack track{video ? "vide" : "soun",
                         video ? visualEntry("avc1", 64, 64, box("avcC", avcC())) : soundEntry(c.entry, 2, 16, 48000),
                         {first, c.sample}, {}, 1000, 40};
    const Read r = readAll(isoMediaFile({track}));
    // A lost sample still comes out as a unit, with an empty payload, so the count stays at two
    // and the gap keeps its place in the stream.
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_FALSE(r.units.front().lost);
    EXPECT_EQ(r.units.back().lost, c.lost);
    EXPECT_EQ(r.units.back().payload.empty(), c.lost);
  }
}

TEST(Mp4Reader, BigEndianPcmIsTurnedAround) {
  const IsoTrack video{"vide", visualEntry("jpeg", 64, 64, {}), {Bytes(100, 0xD8)}, {}, 1000, 40};
  const IsoTrack audio{"soun", soundEntry("twos", 1, 16, 8000), {Bytes{0x12, 0x34, 0x56, 0x78}}, {}, 8000, 2};
  const Read r = readAll(isoMediaFile({video, audio}));
  EXPECT_EQ(r.facts.codec, kCodecMjpg);
  EXPECT_EQ(r.facts.audio.formatTag, kWaveFormatPcm);
  EXPECT_EQ(r.facts.audio.blockAlign, 2);
  ASSERT_EQ(r.units.size(), 2u);
  // The bytes are swapped within each 16-bit sample, while the samples keep their order: 0x1234 is
  // stored as 12 34 and comes out as 34 12.
  EXPECT_EQ(r.units[1].payload, (Bytes{0x34, 0x12, 0x78, 0x56}));
}

TEST(Mp4Reader, CodecsNotPreviewedAreNamed) {
  struct Case {
    std::string entry;
    std::string says;
  };
  const Case cases[] = {{"hvc1", "HEVC (H.265) video cannot be previewed yet"},
                        {"hev1", "HEVC (H.265) video cannot be previewed yet"},
                        {"av01", "Its video coding av01 is none that Kinotrail can preview."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const IsoTrack video{"vide", visualEntry(c.entry, 64, 64, {}), {Bytes(100, 0x40)}, {}, 1000, 40};
    const Read r = readAll(isoMediaFile({video}));
    // A refusal is not a failed read: the facts are still there, with a null codec and the reason
    // in words, but the track's one sample is not delivered.
    EXPECT_EQ(r.facts.codec, kCodecNull);
    EXPECT_NE(r.facts.videoRefusal.find(c.says), std::string::npos) << r.facts.videoRefusal;
    EXPECT_TRUE(r.units.empty());
  }
}

}  // namespace
