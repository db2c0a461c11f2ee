// SPDX-License-Identifier: GPL-2.0-or-later
// Rebuilt parameter sets read back by the stream's own SPS and PPS readers,
// and x264's settings read from its SEI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "source/h264_nal_units.h"
#include "source/h264_parameter_writer.h"
#include "source/h264_pps.h"
#include "source/h264_sps.h"
#include "source/x264_settings.h"

namespace {

// Fills an H264RebuiltSets from each row, writes an SPS and a PPS from it and compares what the
// parsers return with the row, so writer and parser have to agree on the bit layout. The same sets
// are then written as one Annex B stream and split again by NalWalker. Further down, seiWith
// builds an SEI unit by hand, and findX264Settings has to pick the options out of its text.
TEST(H264ParameterWriter, SetsReadBackAsWritten) {
  struct Case {
    const char* name;
    std::uint8_t profile;
    // Sizes are in macroblocks of 16 by 16 and the crop is in luma rows: 68 * 16 - 8 gives the
    // expected height of 1080, and 45 * 16 gives the width of 720.
    std::uint32_t widthMbs, heightMbs, cropBottom;
    std::uint32_t log2FrameNum, pocType, log2Poc;
    bool cabac, transform8x8, weighted;
    std::int32_t qp;
    std::uint16_t width, height;
  };
  const Case cases[] = {
      {"high 720x528", 100, 45, 33, 0, 4, 0, 6, true, true, true, 23, 720, 528},
      {"high 1080p cropped", 100, 120, 68, 8, 9, 0, 10, true, true, false, 26, 1920, 1080},
      {"baseline poc type 2", 66, 20, 15, 0, 12, 2, 0, false, false, false, 0, 320, 240},
      {"main, wide qp", 77, 256, 144, 0, 16, 0, 16, true, false, true, 51, 4096, 2304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264RebuiltSets sets;
    sets.profileIdc = c.profile;
    sets.widthInMbs = c.widthMbs;
    sets.heightInMbs = c.heightMbs;
    sets.cropBottom = c.cropBottom;
    sets.log2MaxFrameNum = c.log2FrameNum;
    sets.picOrderCntType = c.pocType;
    sets.log2MaxPicOrderCntLsb = c.log2Poc;
    sets.cabac = c.cabac;
    sets.transform8x8 = c.transform8x8;
    sets.weightedPred = c.weighted;
    sets.picInitQp = c.qp;
    const std::vector<std::uint8_t> sps = writeH264Sps(sets);
    H264Sps readSps;
    ASSERT_TRUE(parseH264Sps(NalUnit{sps.data(), sps.size()}, readSps));
    EXPECT_EQ(readSps.profileIdc, c.profile);
    EXPECT_EQ(readSps.width, c.width);
    EXPECT_EQ(readSps.height, c.height);
    EXPECT_EQ(readSps.log2MaxFrameNum, c.log2FrameNum);
    EXPECT_EQ(readSps.picOrderCntType, c.pocType);
    // An SPS carries the LSB length for type 0 alone, so the type 2 row has 0 there and nothing to
    // read back.
    if (c.pocType == 0) {
      EXPECT_EQ(readSps.log2MaxPicOrderCntLsb, c.log2Poc);
    }
    const std::vector<std::uint8_t> pps = writeH264Pps(sets);
    H264Pps readPps;
    ASSERT_TRUE(parseH264Pps(NalUnit{pps.data(), pps.size()}, readPps));
    EXPECT_EQ(readPps.cabac, c.cabac);
    EXPECT_EQ(readPps.weightedPred, c.weighted);
    // This flag follows the variable-length QP fields in a PPS, so it reads back rightly only if
    // those were written with the right number of bits.
    EXPECT_TRUE(readPps.deblockingFilterControlPresent);
    // Annex B: each set behind a start code, with no start code inside.
    const std::vector<std::uint8_t> both = h264AnnexBSets(sets);
    NalWalker walker(both.data(), both.size());
    NalUnit unit;
    // Exactly two units must come out, the SPS ahead of the PPS that refers to it; a start code
    // left unescaped in either body would split off a further unit.
    ASSERT_TRUE(walker.next(unit));
    EXPECT_EQ(unit.type(), kNalSps);
    ASSERT_TRUE(walker.next(unit));
    EXPECT_EQ(unit.type(), kNalPps);
    EXPECT_FALSE(walker.next(unit));
  }
}

// An SEI unit of type user_data_unregistered holding `text`.
std::vector<std::uint8_t> seiWith(const std::string& text) {
  std::vector<std::uint8_t> rbsp = {5};  // payload type
  // Counts the UUID, the text and its closing zero byte, but not the type byte, the size bytes or
  // the final 0x80.
  const std::size_t size = 16 + text.size() + 1;
  // The size is coded as bytes of 255 and a last byte below 255, which must be there even when it
  // is 0: 300 gives 255, 45 and 255 gives 255, 0.
  for (std::size_t left = size; ; left -= 255) {
    rbsp.push_back(static_cast<std::uint8_t>(left >= 255 ? 255 : left));
    if (left < 255) break;
  }
  rbsp.insert(rbsp.end(), 16, 0xAB);  // the UUID
  rbsp.insert(rbsp.end(), text.begin(), text.end());
  rbsp.push_back(0);
  rbsp.push_back(0x80);
  std::vector<std::uint8_t> picture(kAnnexBStartCode, kAnnexBStartCode + 4);
  appendNalUnit(0x06, rbsp, picture);
  return picture;
}

TEST(X264Settings, OptionsReadFromTheSei) {
  const std::vector<std::uint8_t> picture =
      seiWith("x264 - core 164 r3095 baee400 - H.264/MPEG-4 AVC codec - Copyleft 2003-2022 - "
              "http://www.videolan.org/x264.html - options: cabac=1 ref=3 deblock=1:0:0 8x8dct=1 "
              "chroma_qp_offset=-2 bframes=3 b_pyramid=2 weightp=2 rc=crf crf=23.0");
  const X264Settings settings = findX264Settings(picture.data(), picture.size());
  ASSERT_TRUE(settings.found);
  EXPECT_EQ(settings.number("ref", 0), 3);
  EXPECT_EQ(settings.number("chroma_qp_offset", 0), -2);
  EXPECT_EQ(settings.number("crf", 0), 23.0);
  EXPECT_EQ(settings.options.at("deblock"), "1:0:0");
  EXPECT_EQ(settings.options.at("rc"), "crf");
  EXPECT_EQ(settings.number("weightb", 7), 7);  // not stated

  // Another encoder's text, or none, states nothing.
  const std::vector<std::uint8_t> other = seiWith("Lavc60.3.100 libx265 options: ref=3");
  // Both texts sit behind the same UUID bytes and this one has an options list too, so the encoder
  // named in the text has to decide.
  EXPECT_FALSE(findX264Settings(other.data(), other.size()).found);
  EXPECT_FALSE(findX264Settings(nullptr, 0).found);
}

}  // namespace
