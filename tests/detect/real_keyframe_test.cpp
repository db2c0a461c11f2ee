// SPDX-License-Identifier: GPL-2.0-or-later
// The probe on real keyframes through the installed libavcodec decoders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/codec_table.h"
#include "detect/probe_harness.h"
#include "platform/keyframe_clips.h"
#include "platform/lavc_decompressor.h"

namespace {

struct ClipCase {
  std::string name;
  fourcc codec;
  std::uint32_t width;
  std::uint32_t height;
  friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

class RealKeyframeTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(RealKeyframeTest, SizeIsFoundExactly) {
  const ClipCase& c = GetParam();
  const std::string clip = c.codec == kCodecDivx ? divxClip(c.width, c.height) : div3Clip(c.width, c.height);
  const std::vector<Bytes> keyframes = keyframePayloads(clip);
  ASSERT_GE(keyframes.size(), 3u);
  ResolutionProbe probe;
  configure(probe, c.codec);

  if (c.codec == kCodecDivx) {
    // The clip is only fit for the test if its true size passes the
    // flatness test, strict too.
    WorkInScratchDirectory directory("real-flatness-dir");
    for (const Bytes& keyframe : {keyframes.front(), keyframes.back()}) {
      StdoutCapture quiet("real-flatness.txt");
      ASSERT_TRUE(probe.beginProbe(keyframe.data(), static_cast<std::uint32_t>(keyframe.size())));
      EXPECT_EQ(probe.trialDecode(c.width, c.height, true), ICERR_OK) << "flatTotal " << probe.flatTotal;
      EXPECT_EQ(probe.trialDecode(c.width, c.height, false), ICERR_OK) << "flatTotal " << probe.flatTotal;
      probe.endProbe();
    }
  }

  // The first keyframe, a middle one and the last (for MPEG-4 the later
  // ones carry the copied headers).
  for (const std::size_t k : {std::size_t{0}, keyframes.size() / 2, keyframes.size() - 1}) {
    const ProbeOutcome outcome = probeOnce(probe, keyframes[k].data(), static_cast<std::uint32_t>(keyframes[k].size()),
                                           "real-" + c.name);
    ASSERT_TRUE(outcome.found) << "keyframe " << k << "\n" << outcome.report;
    EXPECT_EQ(outcome.width, c.width) << "keyframe " << k;
    EXPECT_EQ(outcome.height, c.height) << "keyframe " << k;
    EXPECT_NE(outcome.report.find("Using driver: libavcodec"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(ResolutionProbe, RealKeyframeTest,
                         ::testing::Values(ClipCase{"Div3_512x384", kCodecDiv3, 512, 384},
                                           ClipCase{"Div3_352x288", kCodecDiv3, 352, 288},
                                           ClipCase{"Div3_640x480", kCodecDiv3, 640, 480},
                                           ClipCase{"Divx_640x272", kCodecDivx, 640, 272},
                                           ClipCase{"Divx_480x352", kCodecDivx, 480, 352}),
                         [](const auto& info) { return info.param.name; });

// A row naming a decoder that libavcodec lacks has a decompressor that
// does not open: the probe says so as for any codec that cannot be opened.
TEST(ResolutionProbe, ADecoderLibavcodecLacksCannotBeOpened) {
  CodecInfo row = *findCodec(kCodecDiv3);
  row.decoder.name = "nosuchdecoder";
  const DecompressorEntry shipped = *findDecompressor(ICTYPE_VIDEO, kCodecDiv3);
  installDecompressor(ICTYPE_VIDEO, kCodecDiv3, lavcDecompressorEntry(row));
  const Bytes keyframe = keyframePayloads(div3Clip(512, 384)).front();
  ResolutionProbe probe;
  configure(probe, kCodecDiv3);
  const ProbeOutcome outcome =
      probeOnce(probe, keyframe.data(), static_cast<std::uint32_t>(keyframe.size()), "no-such-decoder");
  ICINFO info{};
  const bool described = ICInfo(ICTYPE_VIDEO, kCodecDiv3, &info);
  installDecompressor(ICTYPE_VIDEO, kCodecDiv3, shipped);
  EXPECT_FALSE(outcome.found);
  EXPECT_EQ(outcome.report, "Could not open codec.\n");
  ASSERT_TRUE(described);
  EXPECT_EQ(std::wstring(info.szName), L"nosuchdecoder");
  EXPECT_EQ(std::wstring(info.szDescription), L"");
}

}  // namespace
