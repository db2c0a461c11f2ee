// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "platform/codec_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codec_output.h"

#include "platform/keyframe_clips.h"
#include "support/clips.h"
#include "platform/scripted_decompressor.h"
#include "platform/stdout_capture.h"

namespace {

// Drives the installed decompressors through the ICOpen, ICSendMessage, ICDecompress and ICClose
// calls, mostly with real keyframes and once with a scripted codec. formatOf and Decoder make up
// one trial: headers for the size under test, then query, begin, decompress and end on one handle,
// with the pixels left in the Decoder. The tests check which codecs open, at which sizes a
// keyframe decodes and how the picture is laid out. They also check that an answer does not depend
// on earlier decodes or on other threads.
BITMAPINFOHEADER formatOf(fourcc compression, std::uint32_t width, std::uint32_t height, std::uint32_t size) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = static_cast<std::int32_t>(width);
  format.biHeight = static_cast<std::int32_t>(height);
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = compression;
  format.biSizeImage = size;
  return format;
}

// Decodes one payload at one size through the installed decompressor.
class Decoder {
 public:
  // One handle serves every decode of this object, so tests that call decode repeatedly also
  // exercise whatever the decompressor keeps between payloads.
  explicit Decoder(fourcc codec) : codec_(codec), handle_(ICOpen(ICTYPE_VIDEO, codec, ICMODE_DECOMPRESS)) {}
  ~Decoder() { ICClose(handle_); }
  // A copy would hold the same handle and close it a second time.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool opened() const { return handle_ != nullptr; }
  long decode(const std::uint8_t* payload, std::size_t length, std::uint32_t width, std::uint32_t height,
              std::uint32_t flags = 0) {
    BITMAPINFOHEADER in = formatOf(codec_, width, height, static_cast<std::uint32_t>(length));
    BITMAPINFOHEADER out = formatOf(BI_RGB, width, height, width * height * 3);
    picture.assign(static_cast<std::size_t>(width) * height * 3, 0);
    const auto inParam = reinterpret_cast<std::uintptr_t>(&in);
    const auto outParam = reinterpret_cast<std::uintptr_t>(&out);
    ICSendMessage(handle_, ICM_DECOMPRESS_QUERY, inParam, outParam);
    ICSendMessage(handle_, ICM_DECOMPRESS_BEGIN, inParam, outParam);
    const long result = ICDecompress(handle_, flags, &in, payload, &out, picture.data());
    ICSendMessage(handle_, ICM_DECOMPRESS_END, 0, 0);
    return result;
  }
  long decode(const Bytes& payload, std::uint32_t width, std::uint32_t height, std::uint32_t flags = 0) {
    return decode(payload.data(), payload.size(), width, height, flags);
  }
  std::uint32_t rejectedFrom() const { return ICDecompressRejectedFrom(handle_); }

  Bytes picture;

 private:
  fourcc codec_;
  HIC handle_;
};

TEST(CodecManager, EveryCodecOfTheTableIsInstalledAndNothingElse) {
  for (const fourcc codec : {kCodecDiv3, kCodecDiv4, kCodecMp42, kCodecDivx, kCodecXvid}) {
    ICINFO info{};
    ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, codec, &info)) << fourccText(codec);
    EXPECT_EQ(info.fccHandler, codec);
    EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
    EXPECT_NE(std::wstring(info.szDriver).find(L"libavcodec"), std::wstring::npos);
    HIC handle = ICOpen(ICTYPE_VIDEO, codec, ICMODE_DECOMPRESS);
    EXPECT_NE(handle, nullptr) << fourccText(codec);
    ICClose(handle);
    // Only decompression is offered.
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, codec, 1), nullptr);
  }
  // The lookup tells these codes from kCodecDiv3 and kCodecXvid, which the loop above opens:
  // similar letters are not enough, the value has to match.
  for (const fourcc codec : {makeFourcc("DIV3"), makeFourcc("XVID")}) {
    ICINFO info{};
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, codec, &info));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, codec, ICMODE_DECOMPRESS), nullptr);
  }
  // The type is part of the key as well: an installed codec is not found under another type.
  EXPECT_EQ(ICOpen(makeFourcc("vidc"), kCodecDiv3, ICMODE_DECOMPRESS), nullptr);
}

// Each row's decompressor is the libavcodec decoder of the row's name, which
// tells its own texts; and a payload states its size to it where the row
// says: a VOL start code, read or not, for MPEG-4 Visual, whichever row's
// syntax reads no size.
TEST(CodecManager, EachRowOpensTheDecoderItNames) {
  struct Case {
    fourcc codec;
    const wchar_t* name;
    const wchar_t* description;
    bool volStatesSize;
  };
  const Case cases[] = {
      {kCodecDiv3, L"msmpeg4", L"MPEG-4 part 2 Microsoft variant version 3", false},
      {kCodecDiv4, L"msmpeg4", L"MPEG-4 part 2 Microsoft variant version 3", false},
      {kCodecMp42, L"msmpeg4v2", L"MPEG-4 part 2 Microsoft variant version 2", false},
      {kCodecDivx, L"mpeg4", L"MPEG-4 part 2", true},
      {kCodecXvid, L"mpeg4", L"MPEG-4 part 2", true},
      {kCodecH264, L"h264", L"H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10", false},
      {kCodecMjpg, L"mjpeg", L"MJPEG (Motion JPEG)", false},
  };
  // A VOL cut right after its start code.
  const Bytes vol = {0, 0, 1, 0x20, 0, 0, 0, 0};
  for (const Case& c : cases) {
    HIC handle = ICOpen(ICTYPE_VIDEO, c.codec, ICMODE_DECOMPRESS);
    ASSERT_NE(handle, nullptr) << fourccText(c.codec);
    ICINFO info{};
    ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, c.codec, &info));
    EXPECT_EQ(std::wstring(info.szName), c.name) << fourccText(c.codec);
    EXPECT_EQ(std::wstring(info.szDescription), c.description) << fourccText(c.codec);
    const BITMAPINFOHEADER in = formatOf(c.codec, 64, 48, static_cast<std::uint32_t>(vol.size()));
    EXPECT_EQ(ICDecompressStatesSize(handle, &in, vol.data()), c.volStatesSize) << fourccText(c.codec);
    ICClose(handle);
  }
}

TEST(CodecManager, InstalledDecompressorIsUsedUntilRemoved) {
  const fourcc test = makeFourcc("tst1");
  {
    ScriptedCodec scripted(test, [](std::uint32_t width, std::uint32_t) { return width == 64 ? ICERR_OK : ICERR_ERROR; });
    Decoder decoder(test);
    ASSERT_TRUE(decoder.opened());
    const Bytes payload(16, 0);
    EXPECT_EQ(decoder.decode(payload, 64, 48), ICERR_OK);
    EXPECT_EQ(decoder.decode(payload, 80, 48), ICERR_ERROR);
    EXPECT_EQ(scripted.trials(), (std::vector<PictureSize>{{64, 48}, {80, 48}}));
  }
  EXPECT_EQ(findDecompressor(ICTYPE_VIDEO, test), nullptr);
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, test, ICMODE_DECOMPRESS), nullptr);
}

// clipWidth and clipHeight are the size the clip is encoded at; width and height are what the
// decoder is told, which may be wrong on purpose.
struct DecodeCase {
  std::string name;
  bool mpeg4;
  std::uint32_t clipWidth;
  std::uint32_t clipHeight;
  std::uint32_t width;
  std::uint32_t height;
  bool decodes;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class RealDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Under the strict settings, with every error message the decoder logs
// counted against the decode, an MS MPEG-4 v3 keyframe decodes only at its
// own size (at a smaller height the rest of its data is an error); an
// MPEG-4 keyframe only at the size its headers state.
TEST_P(RealDecodeTest, DecodesExactlyWhereExpected) {
  const DecodeCase& c = GetParam();
  const std::string clip = c.mpeg4 ? divxClip(c.clipWidth, c.clipHeight) : div3Clip(c.clipWidth, c.clipHeight);
  const std::vector<Bytes> keyframes = keyframePayloads(clip);
  // With at least two keyframes, index 0 and the last index below are different payloads.
  ASSERT_GE(keyframes.size(), 2u);
  StdoutCapture decoderLog("real-decode-log.txt");
  Decoder decoder(c.mpeg4 ? kCodecDivx : kCodecDiv3);
  ASSERT_TRUE(decoder.opened());
  for (const std::size_t k : {std::size_t{0}, keyframes.size() - 1}) {
    EXPECT_EQ(decoder.decode(keyframes[k], c.width, c.height) == ICERR_OK, c.decodes) << "keyframe " << k;
  }
}

// The near misses are one macroblock of 16 pixels away: heights 368 and 400 around 384, widths 496
// and 528 around 512. All sizes are multiples of 16, so no case fails merely for being off the
// macroblock grid.
INSTANTIATE_TEST_SUITE_P(
    CodecManager, RealDecodeTest,
    ::testing::Values(DecodeCase{"Div3TrueSize", false, 512, 384, 512, 384, true},
                      DecodeCase{"Div3FirstHeight", false, 512, 384, 512, 160, false},
                      DecodeCase{"Div3OneRowShort", false, 512, 384, 512, 368, false},
                      DecodeCase{"Div3TooHigh", false, 512, 384, 512, 400, false},
                      DecodeCase{"Div3WidthAbove", false, 512, 384, 528, 384, false},
                      DecodeCase{"Div3WidthBelow", false, 512, 384, 496, 160, false},
                      DecodeCase{"Div3HalfWidth", false, 512, 384, 256, 384, false},
                      DecodeCase{"DivxTrueSize", true, 480, 352, 480, 352, true},
                      DecodeCase{"DivxLower", true, 480, 352, 480, 336, false},
                      DecodeCase{"DivxWider", true, 480, 352, 496, 352, false},
                      DecodeCase{"DivxOtherClip", true, 640, 272, 480, 352, false}),
    [](const auto& info) { return info.param.name; });

TEST(CodecManager, PictureIsBottomUpBgrAsFfmpegConvertsIt) {
  const std::string clip = div3Clip(512, 384);
  const Bytes reference = firstFrameBottomUpBgr(clip);
  Decoder decoder(kCodecDiv3);
  ASSERT_EQ(decoder.decode(keyframePayloads(clip).front(), 512, 384), ICERR_OK);
  ASSERT_EQ(decoder.picture.size(), reference.size());
  long long difference = 0;
  // Both bytes are promoted to int before the subtraction, so 10 - 12 gives -2 and counts as 2
  // rather than wrapping to 254.
  for (std::size_t i = 0; i < reference.size(); ++i) difference += std::abs(decoder.picture[i] - reference[i]);
  // Conversions may round differently; a flipped or channel-swapped picture
  // differs by tens per byte.
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(reference.size()), 2.0);
}

// Strictly judged, a cut keyframe fails; decoded as a player would, it still
// gives a picture (the lost part concealed), and the next strict decode of
// the same bytes fails again.
TEST(CodecManager, DamagedKeyframeIsRejectedStrictlyButDecodedTolerantly) {
  for (const bool mpeg4 : {false, true}) {
    const std::string clip = mpeg4 ? divxClip(480, 352) : div3Clip(512, 384);
    const std::uint32_t width = mpeg4 ? 480 : 512;
    const std::uint32_t height = mpeg4 ? 352 : 384;
    Bytes keyframe = keyframePayloads(clip).front();
    // Keeps the first three fifths, 6000 of 10000 bytes, so the headers at the front survive and
    // only later picture data is lost.
    keyframe.resize(keyframe.size() * 3 / 5);
    StdoutCapture decoderLog("damaged-decode-log.txt");
    // The three decodes share this handle on purpose; with a new one each time, a tolerant setting
    // left switched on would go unnoticed.
    Decoder decoder(mpeg4 ? kCodecDivx : kCodecDiv3);
    EXPECT_NE(decoder.decode(keyframe, width, height), ICERR_OK) << (mpeg4 ? "divx" : "div3");
    EXPECT_EQ(decoder.decode(keyframe, width, height, ICDECOMPRESS_TOLERANT), ICERR_OK) << (mpeg4 ? "divx" : "div3");
    EXPECT_NE(decoder.decode(keyframe, width, height), ICERR_OK) << (mpeg4 ? "divx" : "div3");
  }
}

// The decoder may reuse what it learnt from a payload, but only while the
// bytes are the same: new bytes of the same length at the same address are a
// new payload.
TEST(CodecManager, NewBytesAtTheSameAddressAreDecodedAfresh) {
  Bytes first = keyframePayloads(divxClip(480, 352)).back();
  Bytes second = keyframePayloads(divxClip(640, 272)).back();
  // Zero stuffing after the picture makes the two the same length.
  const std::size_t length = std::max(first.size(), second.size());
  first.resize(length, 0);
  second.resize(length, 0);
  StdoutCapture decoderLog("same-address-decode-log.txt");
  Decoder decoder(kCodecDivx);
  // A buffer of its own, overwritten in place below, keeps address and length fixed while the
  // content changes.
  Bytes buffer = first;
  EXPECT_EQ(decoder.decode(buffer, 480, 352), ICERR_OK);
  EXPECT_NE(decoder.decode(buffer, 640, 272), ICERR_OK);
  std::copy(second.begin(), second.end(), buffer.begin());
  // This size was right for the old bytes. An answer remembered by address and length alone would
  // still be ICERR_OK here.
  EXPECT_NE(decoder.decode(buffer, 480, 352), ICERR_OK);
  EXPECT_EQ(decoder.decode(buffer, 640, 272), ICERR_OK);
}

TEST(CodecManager, DecoderLogLinesGoToStandardOutput) {
  const Bytes keyframe = keyframePayloads(div3Clip(512, 384)).front();
  Decoder decoder(kCodecDiv3);
  // Starts after the clip is made and the decoder opened, so only text from the decode itself can
  // satisfy the check.
  StdoutCapture capture("decoder-log.txt");
  EXPECT_NE(decoder.decode(keyframe, 528, 384), ICERR_OK);
  EXPECT_FALSE(capture.text().empty());
}

// The libavcodec decompressors say they are repeatable: decoders opened
// separately decode on several threads at once, answer as one decoder does,
// and each thread's log text stays with that thread's capture.
TEST(CodecManager, DecodersOnSeveralThreadsAnswerAsOne) {
  for (const fourcc codec : {kCodecDiv3, kCodecDivx}) {
    ICINFO info{};
    ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, codec, &info));
    EXPECT_NE(info.dwFlags & kDecompressorRepeatable, 0u);
  }
  const Bytes keyframe = keyframePayloads(div3Clip(512, 384)).front();
  std::vector<PictureSize> sizes;
  for (std::uint32_t h = 352; h <= 416; h += 16) {
    for (std::uint32_t w = 480; w <= 544; w += 16) sizes.push_back({w, h});
  }
  std::vector<long> alone;
  {
    StdoutCapture quiet("threads-alone.txt");
    Decoder decoder(kCodecDiv3);
    for (const PictureSize& size : sizes) alone.push_back(decoder.decode(keyframe, size.width, size.height));
  }
  ASSERT_EQ(std::count(alone.begin(), alone.end(), ICERR_OK), 1) << "only the true size is clean";

  constexpr int kThreads = 4;
  std::vector<std::vector<long>> answers(kThreads);
  std::vector<std::string> texts(kThreads);
  std::string console;
  {
    StdoutCapture consoleCapture("threads-console.txt");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        CodecOutputCapture capture;
        Decoder decoder(kCodecDiv3);
        for (const PictureSize& size : sizes) answers[t].push_back(decoder.decode(keyframe, size.width, size.height));
        texts[t] = capture.take();
      });
    }
    for (std::thread& thread : threads) thread.join();
    console = consoleCapture.text();
  }
  EXPECT_EQ(console, "") << "nothing reaches standard output";
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(answers[t], alone) << "thread " << t;
    EXPECT_FALSE(texts[t].empty()) << "thread " << t;
  }
}

}  // namespace

namespace {

// A decompressor keeps the memory its pictures are decoded into from one
// decode to the next: whatever it decoded before, at whatever size, a
// picture comes out as a fresh decompressor gives it, strictly judged and
// decoded as a player would decode a damaged keyframe.
TEST(CodecManager, APictureDoesNotDependOnTheDecodesBeforeIt) {
  const std::vector<Bytes> large = keyframePayloads(div3Clip(512, 384));
  const std::vector<Bytes> small = keyframePayloads(div3Clip(352, 288));
  Bytes damaged = large.back();
  damaged.resize(damaged.size() * 3 / 5);
  struct Step {
    const Bytes& payload;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t flags;
  };
  // Small pictures first, so that the memory kept has to grow.
  const Step steps[] = {
      {small.front(), 352, 288, 0},  {large.front(), 512, 384, 0}, {large.front(), 1200, 720, 0},
      {small.back(), 352, 288, 0},   {large.back(), 512, 384, 0},  {damaged, 512, 384, ICDECOMPRESS_TOLERANT},
      {small.front(), 176, 160, 0},  {large.front(), 512, 384, 0},
  };
  StdoutCapture quiet("reused-memory.txt");
  Decoder reused(kCodecDiv3);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
    const long result = reused.decode(step.payload, step.width, step.height, step.flags);
    Decoder fresh(kCodecDiv3);
    EXPECT_EQ(fresh.decode(step.payload, step.width, step.height, step.flags), result);
    if (result == ICERR_OK) {
      EXPECT_TRUE(reused.picture == fresh.picture);
    }
  }
}

// A keyframe with another slice code in its picture header: the same
// macroblocks, split into that many slices.
Bytes withSlices(Bytes keyframe, std::uint32_t slices) {
  constexpr unsigned kSliceCodeShift = 4;  // the code's low bits end 4 bits into the second byte
  const std::uint32_t code = 0x16 + slices;
  std::uint32_t first = static_cast<std::uint32_t>(keyframe[0]) << 8 | keyframe[1];
  first = (first & ~(0x1Fu << kSliceCodeShift)) | code << kSliceCodeShift;
  keyframe[0] = static_cast<std::uint8_t>(first >> 8);
  keyframe[1] = static_cast<std::uint8_t>(first);
  return keyframe;
}

// A rejection said to stand from a height up holds at every greater height
// of a grid around the true size, on real keyframes: intact, split into
// slices (the rows a slice restarts are not alike across heights), cut, and
// one that states its size. Most wrong widths do say so for MS MPEG-4.
TEST(CodecManager, ARejectionStandsFromAHeightOnlyWhereEveryHeightAboveIsRejected) {
  struct PayloadCase {
    std::string name;
    fourcc codec;
    Bytes payload;
    std::uint32_t width;
    std::uint32_t height;
    bool standsMostly;  // intact: most wrong widths reject from their first height up
  };
  std::vector<PayloadCase> cases;
  for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{352, 288}, {640, 480}}) {
    const Bytes keyframe = keyframePayloads(div3Clip(width, height)).front();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Bytes cut = keyframe;
    cut.resize(cut.size() * 3 / 5);
    cases.push_back({"div3 " + size, kCodecDiv3, keyframe, width, height, true});
    cases.push_back({"div3 " + size + " in 2 slices", kCodecDiv3, withSlices(keyframe, 2), width, height, false});
    cases.push_back({"div3 " + size + " in 3 slices", kCodecDiv3, withSlices(keyframe, 3), width, height, false});
    cases.push_back({"div3 " + size + " cut", kCodecDiv3, cut, width, height, false});
  }
  // Noisy footage off the 16-pixel grid, as the footage tests make it.
  const std::string grain = cachedClip("footage-div3-grain-600x340-q3.avi",
                                       "-f lavfi -i \"testsrc2=size=600x340:rate=25:duration=6,noise=alls=12\" "
                                       "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3");
  cases.push_back({"div3 grain 600x340", kCodecDiv3, keyframePayloads(grain).back(), 600, 340, true});
  cases.push_back({"divx 480x352", kCodecDivx, keyframePayloads(divxClip(480, 352)).back(), 480, 352, true});

  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> widths = {c.width};
    std::vector<std::uint32_t> heights = {c.height};
    for (std::uint32_t width = 176; width <= 1200; width += 48) widths.push_back(width);
    for (std::uint32_t height = 160; height <= 720; height += 32) heights.push_back(height);
    std::sort(heights.begin(), heights.end());
    // Every size decoded, heights upward at each width as a search asks.
    std::vector<std::vector<long>> resultsByWidth;
    std::vector<std::vector<std::uint32_t>> fromByWidth;
    {
      StdoutCapture quiet("standing-rejection-log.txt");
      Decoder decoder(c.codec);
      for (const std::uint32_t width : widths) {
        resultsByWidth.emplace_back();
        fromByWidth.emplace_back();
        for (const std::uint32_t height : heights) {
          resultsByWidth.back().push_back(decoder.decode(c.payload, width, height));
          fromByWidth.back().push_back(resultsByWidth.back().back() != ICERR_OK ? decoder.rejectedFrom() : 0);
        }
      }
    }
    const auto trueHeight = static_cast<std::size_t>(std::find(heights.begin(), heights.end(), c.height) - heights.begin());
    if (c.standsMostly) {
      EXPECT_EQ(resultsByWidth[0][trueHeight], ICERR_OK) << "the intact keyframe at its size";
    }
    std::size_t standing = 0;
    std::size_t wrongWidths = 0;
    for (std::size_t w = 0; w < widths.size(); ++w) {
      const std::uint32_t width = widths[w];
      const std::vector<long>& results = resultsByWidth[w];
      const std::vector<std::uint32_t>& from = fromByWidth[w];
      if (width != c.width) {
        ++wrongWidths;
        standing += from.front() != 0 && from.front() <= heights.front();
      }
      for (std::size_t i = 0; i < heights.size(); ++i) {
        if (from[i] == 0) continue;
        EXPECT_LE(from[i], heights[i]) << width << " x " << heights[i];
        for (std::size_t j = 0; j < heights.size(); ++j) {
          if (heights[j] >= from[i]) {
            EXPECT_NE(results[j], ICERR_OK) << width << " x " << heights[j] << ", said rejected from "
                                            << width << " x " << heights[i];
          }
        }
      }
    }
    if (c.standsMostly) {
      EXPECT_GT(standing * 2, wrongWidths) << standing << " of " << wrongWidths;
    }
  }
}

}  // namespace
