// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/avi_header.h"

#include <gtest/gtest.h>

#include "support/avi_layouts.h"
#include "support/chunk_fixture.h"
#include "run/run_report.h"

namespace {

// The header followed by movie data, opened as an input.
InputFile openWithData(const Bytes& header) {
  Bytes file = header;
  file.resize(file.size() + 8192, 0x80);  // movie data after the header
  testing::internal::CaptureStdout();
  std::optional<InputFile> opened = openInput(saveScratch("walk.avi", file), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(opened);
  return opened ? std::move(*opened) : InputFile();
}

AviHeader walk(const Bytes& header) { return walkAviHeader(openWithData(header)); }

// The rate is 30000 / 1001 frames per second. A strhSize other than 56 shifts all that follows in
// the header.
HeaderStream video(std::uint32_t strhSize = 56) {
  HeaderStream s;
  s.type = "vids";
  s.strhSize = strhSize;
  s.scale = 1001;
  s.rate = 30000;
  s.format = bitmapFormat(568, 320, "XVID");
  return s;
}

// Scale and rate differ from the video's, so a walk that mixes up the two streams fails the
// checks.
HeaderStream audio() {
  HeaderStream s;
  s.type = "auds";
  s.scale = 1152;
  s.rate = 44100;
  s.format = waveFormat(0x55, 2, 44100);
  return s;
}

}  // namespace

TEST(AviHeader, WalkFindsTheStreamsWhereverTheyStand) {
  struct Case {
    std::string name;
    std::vector<HeaderStream> streams;
    std::uint32_t junkAfter;
    bool fixedLayout;
    std::uint32_t videoStream;
    std::vector<std::uint32_t> audioStreams;
  };
  HeaderStream extras = video();
  extras.extra = {{"strn", Bytes(9, 'v')}, {"vprp", Bytes(68, 0)}, {"indx", Bytes(4120, 0)}, {"JUNK", Bytes(7, 0)}};
  // The fixed layout holds only where the video comes first with a 56-byte strh. Extra chunks,
  // JUNK and more audio streams leave it true; a strh of 64 or 48 bytes, or sound first, makes it
  // false.
  const Case cases[] = {
      {"conventional", {video(), audio()}, 0, true, 0, {1}},
      {"64-byte strh", {video(64), audio()}, 0, false, 0, {1}},
      {"strn, vprp, indx and JUNK in the list", {extras, audio()}, 0, true, 0, {1}},
      {"JUNK before the movie list", {video(), audio()}, 1016, true, 0, {1}},
      {"sound first", {audio(), video()}, 0, false, 1, {0}},
      {"two audio streams", {video(), audio(), audio()}, 0, true, 0, {1, 2}},
      {"48-byte strh", {video(48)}, 0, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes header = builtHeader(c.streams, 0, c.junkAfter);
    const AviHeader h = walk(header);
    ASSERT_TRUE(h.walked);
    ASSERT_TRUE(h.hasVideo);
    EXPECT_EQ(h.fixedLayout, c.fixedLayout);
    EXPECT_EQ(h.videoStream, c.videoStream);
    EXPECT_EQ(h.width, 568u);
    EXPECT_EQ(h.height, 320u);
    EXPECT_EQ(h.scale, 1001u);
    EXPECT_EQ(h.rate, 30000u);
    EXPECT_EQ(fourccText(h.compression), "XVID");
    EXPECT_EQ(h.movieList, movieListOffset(header));
    ASSERT_EQ(h.audio.size(), c.audioStreams.size());
    for (std::size_t i = 0; i < h.audio.size(); ++i) {
      EXPECT_EQ(h.audio[i].number, c.audioStreams[i]);
      EXPECT_EQ(h.audio[i].scale, 1152u);
      EXPECT_EQ(h.audio[i].rate, 44100u);
      EXPECT_EQ(h.audio[i].format, waveFormat(0x55, 2, 44100));
    }
    const StreamNumbers numbers = streamNumbersOf(h);
    EXPECT_TRUE(numbers.named);
    EXPECT_EQ(numbers.video, c.videoStream);
    // The first audio stream is taken, so {1, 2} gives 1. Without audio the number is 1 as well.
    EXPECT_EQ(numbers.audio, c.audioStreams.empty() ? 1u : c.audioStreams.front());
  }
}

TEST(AviHeader, WalkThatFailsItsBoundsIsADamagedHeader) {
  const Bytes good = builtHeader({video(), audio()}, 0);
  struct Case {
    std::string name;
    std::size_t at;       // a size field to change
    std::uint32_t value;
  };
  // Size fields: of hdrl, of the first strl (after the 56-byte avih), of its strh.
  const std::size_t hdrlSize = 16;
  // The hdrl type ends at 24. avih takes 8 bytes of tag and size and 56 of data, so the LIST tag
  // of strl is at 88 and its size at 92. The strh tag follows at 100, its size at 104.
  const std::size_t firstStrlSize = 92;
  const std::size_t strhSize = 104;
  const Case cases[] = {
      {"hdrl past the end of the file", hdrlSize, 0x7FFFFFF0},
      {"strl past hdrl", firstStrlSize, 0x100000},
      {"strh shorter than 48 bytes", strhSize, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header = good;
    // The four bytes before a size field are its tag. This catches an offset that no longer
    // matches the built header before a wrong field is changed.
    ASSERT_EQ(tagAt(header, c.at - 4), c.name == "strh shorter than 48 bytes" ? "strh" : "LIST");
    putLe32(header, c.at, c.value);
    const AviHeader h = walk(header);
    EXPECT_FALSE(h.walked);
    EXPECT_FALSE(h.hasVideo);
    EXPECT_FALSE(streamNumbersOf(h).named);
  }
  Bytes noHeader = good;
  std::copy_n("JUNK", 4, noHeader.begin() + 12);
  EXPECT_FALSE(walk(noHeader).walked) << "the walk needs hdrl first";
}

TEST(AviHeader, HeaderVideoIsTheWalksElseTheFixedOffsets) {
  // A 64-byte strh moves the format: the fixed offsets read the wrong bytes.
  const InputFile moved = openWithData(builtHeader({video(64)}, 0));
  const AviHeader walked = walkAviHeader(moved);
  const HeaderVideo v = headerVideoOf(moved, walked);
  EXPECT_EQ(v.width, 568);
  EXPECT_EQ(v.height, 320);
  EXPECT_DOUBLE_EQ(v.frameRate, 30000.0 / 1001);
  EXPECT_TRUE(v.namesCompression);
  EXPECT_NE(moved.headerWidth(), 568);
  // Without the video's format the fixed offsets give what they give.
  HeaderStream formatless = video();
  formatless.format = Bytes(8, 0);
  const InputFile unformatted = openWithData(builtHeader({formatless}, 0));
  const AviHeader none = walkAviHeader(unformatted);
  EXPECT_FALSE(none.hasVideo);
  const HeaderVideo fixed = headerVideoOf(unformatted, none);
  EXPECT_EQ(fixed.width, unformatted.headerWidth());
  EXPECT_EQ(fixed.height, unformatted.headerHeight());
}

// What follows the BITMAPINFOHEADER in the video strf (an avcC record),
// bounded by the chunk, and nothing when the format is the header alone.
TEST(AviHeader, FormatRecordIsTheVideoFormatsRest) {
  const Bytes record = {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 3, 0x67, 0x64, 0x00};
  struct Case {
    const char* name;
    Bytes format;
    Bytes expected;
  };
  Bytes withRecord = bitmapFormat(640, 360, "AVC1");
  ASSERT_EQ(withRecord.size(), 40u);
  withRecord.insert(withRecord.end(), record.begin(), record.end());
  const Case cases[] = {
      {"a record after the header", withRecord, record},
      {"the header alone", bitmapFormat(640, 360, "AVC1"), {}},
      {"shorter than the header", Bytes(withRecord.begin(), withRecord.begin() + 24), {}},
  };
  for (const Case& c : cases) {
    HeaderStream stream = video();
    stream.format = c.format;
    const AviHeader h = walk(builtHeader({stream, audio()}, 0, 0));
    ASSERT_TRUE(h.hasVideo) << c.name;
    EXPECT_EQ(h.formatRecord, c.expected) << c.name;
  }
}

// A chunk or list size raised or lowered by a few bytes: the walk looks for
// the tag that should follow near where the size ends and reads every record
// as it is, the format record after the bitmap (H.264's avcC) and the audio
// format included.
TEST(AviHeaderWalk, SizesOffByAFewBytesAreMended) {
  HeaderStream v = video();
  const Bytes record = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80, 0};
  v.format.insert(v.format.end(), record.begin(), record.end());
  v.extra = {{"vprp", Bytes(68, 0)}, {"JUNK", Bytes(30, 0)}};
  HeaderStream a = audio();
  a.extra = {{"JUNK", Bytes(26, 0)}};
  const Bytes intact = builtHeader({v, a}, 0, 64);
  const AviHeader original = walk(intact);
  ASSERT_TRUE(original.walked);
  EXPECT_EQ(original.mendedSizes, 0u);
  ASSERT_EQ(original.formatRecord, record);
  ASSERT_EQ(original.audio.size(), 1u);

  // Every size field of the header list and the lists in it.
  std::vector<std::size_t> sizeFields = {16};
  const auto walkList = [&](std::size_t at, std::size_t end, auto& self) -> void {
    while (at + 8 <= end) {
      const std::uint32_t size = le32(intact, at + 4);
      sizeFields.push_back(at + 4);
      if (tagAt(intact, at) == "LIST") self(at + 12, at + 8 + size, self);
      at += 8 + size + (size & 1);
    }
  };
  walkList(24, 20 + le32(intact, 16), walkList);
  ASSERT_GE(sizeFields.size(), 10u);
  for (const std::size_t field : sizeFields) {
    for (const int delta : {-2, 1, 2, 3}) {
      SCOPED_TRACE("size at " + std::to_string(field) + " off by " + std::to_string(delta));
      Bytes edited = intact;
      putLe32(edited, field, le32(intact, field) + static_cast<std::uint32_t>(delta));
      const AviHeader mended = walk(edited);
      ASSERT_TRUE(mended.walked);
      EXPECT_EQ(mended.width, 568u);
      EXPECT_EQ(mended.compression, original.compression);
      // A pad byte may come with a mended record; its own sizes leave it out.
      ASSERT_GE(mended.formatRecord.size(), record.size());
      EXPECT_TRUE(std::equal(record.begin(), record.end(), mended.formatRecord.begin()));
      ASSERT_EQ(mended.audio.size(), 1u);
      ASSERT_GE(mended.audio[0].format.size(), original.audio[0].format.size());
      EXPECT_TRUE(std::equal(original.audio[0].format.begin(), original.audio[0].format.end(),
                             mended.audio[0].format.begin()));
    }
  }
  // Off by more than a mend covers, and no tag near: the header counts as damaged.
  Bytes far = intact;
  putLe32(far, 16, le32(intact, 16) + 40);
  EXPECT_FALSE(walk(far).walked);
}
