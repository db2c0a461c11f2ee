// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"

#include <gtest/gtest.h>

// Tests the lookups into the codec table and the consistency of its rows. findCodec takes only a
// row's exact code, while codecForHeaderCode also accepts other spellings and aliases and leads to
// the same rows. Two tests walk kCodecTable itself, so a newly added row is checked without being
// listed here.
TEST(CodecTable, SwitchValuesMatchExactly) {
  for (const char* name : {"div3", "div4", "mp42", "divx", "xvid", "h264", "mjpg"}) {
    const CodecInfo* info = findCodec(makeFourcc(name[0], name[1], name[2], name[3]));
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(fourccText(info->code), name);
  }
  // DIV3 and mp43 miss here although codecForHeaderCode finds a row for both; the exact lookup
  // must not fold case or follow aliases.
  for (const char* name : {"DIV3", "XVID", "Divx", "null", "mp43", "H264", "avc1", "MJPG"}) {
    EXPECT_EQ(findCodec(makeFourcc(name[0], name[1], name[2], name[3])), nullptr) << name;
  }
  // The preview code can differ in case from the table's own: xvid becomes XVID while div3 stays
  // as it is. A code outside the table, such as cvid, comes back unchanged.
  EXPECT_EQ(fourccText(previewCodeOf(kCodecXvid)), "XVID");
  EXPECT_EQ(fourccText(previewCodeOf(kCodecDiv3)), "div3");
  EXPECT_EQ(fourccText(previewCodeOf(kCodecH264)), "H264");
  EXPECT_EQ(fourccText(previewCodeOf(kCodecMjpg)), "MJPG");
  EXPECT_EQ(fourccText(previewCodeOf(makeFourcc("cvid"))), "cvid");
}

TEST(CodecTable, SizesStatedByTheStreamHaveASyntaxToReadThem) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.sizeMethod != SizeMethod::StreamHeader) continue;
    ASSERT_NE(row.syntax, nullptr) << fourccText(row.code);
    EXPECT_NE(row.syntax->statedSize, nullptr) << fourccText(row.code);
    // The two pointers must be both set or both null; a row with just one of them fails.
    EXPECT_EQ(row.syntax->keepParameterSets == nullptr, row.syntax->lacksParameterSets == nullptr)
        << fourccText(row.code);
  }
}

// The timeline and the frame-rate vote read picture times only from a
// syntax that states both the clock and each picture's time on it.
TEST(CodecTable, PictureTimesComeWithTheirClock) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.syntax == nullptr) continue;
    EXPECT_EQ(row.syntax->pictureClock == nullptr, row.syntax->pictureTime == nullptr) << fourccText(row.code);
  }
  // Both MPEG-4 Visual rows time their pictures.
  EXPECT_NE(findCodec(kCodecXvid)->syntax->pictureTime, nullptr);
  EXPECT_NE(findCodec(kCodecDivx)->syntax->pictureTime, nullptr);
}

TEST(CodecTable, HeaderCodesMapWithoutRegardToCase) {
  struct Case {
    const char* header;
    const char* codec;  // nullptr: no codec of the table
  };
  // A header's DIVX leads to the xvid row even though findCodec has a divx row of its own, so the
  // two lookups differ on purpose for the same letters.
  const Case cases[] = {
      {"DIV3", "div3"}, {"div3", "div3"}, {"MP43", "div3"}, {"mp43", "div3"}, {"DIV4", "div4"},
      {"MP42", "mp42"}, {"XVID", "xvid"}, {"XviD", "xvid"},
      {"DX50", "xvid"}, {"dx50", "xvid"}, {"FMP4", "xvid"}, {"cvid", nullptr}, {"H264", "h264"},
      {"h264", "h264"}, {"X264", "h264"}, {"x264", "h264"}, {"AVC1", "h264"}, {"avc1", "h264"},
      {"DAVC", "h264"}, {"VSSH", "h264"}, {"MJPG", "mjpg"}, {"mjpg", "mjpg"}, {"AVRn", "mjpg"},
      {"dmb1", "mjpg"}, {"JPEG", "mjpg"}, {"MP4V", nullptr}, {"HEVC", nullptr},
      // DivX 4 and later files are MPEG-4 ASP, whose keyframes the xvid rule
      // finds whether they open with a sequence header or not.
      {"DIVX", "xvid"}, {"divx", "xvid"},
      {"DIV5", "div3"}, {"DIV6", "div3"}, {"MPG3", "div3"}, {"AP41", "div3"},
      {"MP4S", "xvid"}, {"M4S2", "xvid"}, {"XVIX", "xvid"}, {"3IV2", "xvid"},
  };
  for (const auto& c : cases) {
    const CodecInfo* info = codecForHeaderCode(makeFourcc(c.header[0], c.header[1], c.header[2], c.header[3]));
    // A missing codec is handled apart because the other branch reads info->code.
    if (c.codec == nullptr) {
      EXPECT_EQ(info, nullptr) << c.header;
    } else {
      ASSERT_NE(info, nullptr) << c.header;
      EXPECT_EQ(fourccText(info->code), c.codec) << c.header;
    }
  }
  EXPECT_EQ(codecForHeaderCode(0), nullptr) << "an uncompressed bitmap names no codec";
}

TEST(CodecTable, LabelsShowLettersOrHex) {
  EXPECT_EQ(fourccLabel(makeFourcc("cvid")), "cvid");
  EXPECT_EQ(fourccLabel(0), "0x00000000");
  // The first letter is the lowest byte, so 'D' (0x44) ends up last in the hex. One unprintable
  // byte turns the whole label into hex.
  EXPECT_EQ(fourccLabel(makeFourcc('D', 'X', '5', '\x01')), "0x01355844");
}
