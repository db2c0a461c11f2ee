// SPDX-License-Identifier: GPL-2.0-or-later
// Single trials: the flatness test, the guard around the decode and the
// bracket around every codec call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/codec_table.h"
#include "detect/probe_harness.h"
#include "run/run_report.h"

namespace {

const Bytes kPayload(64, 0x5A);

// A probe call held open over a scripted codec, for single trials, in a
// scratch directory where the trials leave "outbug.txt".
struct OpenProbe {
  OpenProbe(fourcc codecName, ScriptedCodec::Answer answer)
      : directory("open-probe-dir"), codec(codecName, std::move(answer)) {
    configure(probe, codecName);
    StdoutCapture opening("open-probe.txt");
    opened = probe.beginProbe(kPayload.data(), static_cast<std::uint32_t>(kPayload.size()));
  }

  WorkInScratchDirectory directory;
  ScriptedCodec codec;
  ResolutionProbe probe{runReport()};
  bool opened = false;
};

// Pixel p has the byte (p + 85k) mod 251 in lane k, so neighbouring bytes
// of a lane always differ; a run is painted with 255, which never occurs.
void paintBase(std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
  for (std::uint32_t p = 0; p < width * height; ++p) {
    for (std::uint32_t k = 0; k < 3; ++k) picture[3 * p + k] = static_cast<std::uint8_t>((p + 85 * k) % 251);
  }
}

// Paints `length` equal bytes into lane 0 from pixel `first`; returns the
// pixel after the run, which keeps its differing base byte.
std::uint32_t paintRun(std::uint8_t* picture, std::uint32_t first, std::uint32_t length) {
  for (std::uint32_t p = first; p < first + length; ++p) picture[3 * p] = 255;
  return first + length;
}

// A picture whose closed long runs add up to exactly `sum` (0 or at least
// 13): runs of 101 bytes (100 pairs each) and one shorter run.
void paintRunTotal(std::uint8_t* picture, std::uint32_t width, std::uint32_t height, std::uint32_t sum) {
  paintBase(picture, width, height);
  std::uint32_t longRuns = sum / 100;
  std::uint32_t rest = sum % 100;
  if (rest != 0 && rest < 13) {
    --longRuns;
    rest += 100;
  }
  std::uint32_t pixel = 0;
  for (std::uint32_t i = 0; i < longRuns; ++i) pixel = paintRun(picture, pixel, 101) + 1;
  if (rest != 0) pixel = paintRun(picture, pixel, rest + 1) + 1;
  ASSERT_LT(pixel + 3, width * height) << "the runs must end inside the scanned part";
}

struct FlatCase {
  std::string name;
  std::uint32_t width;
  std::uint32_t height;
  std::function<void(std::uint8_t*, std::uint32_t, std::uint32_t)> paint;
  std::uint32_t total;  // expected flatTotal
  bool tooFlatNormal;
  bool tooFlatStrict;
  friend void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }
};

class FlatnessTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatnessTest, CountsClosedLongRuns) {
  const FlatCase& c = GetParam();
  OpenProbe open(kCodecDivx, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  ASSERT_TRUE(open.opened);
  ASSERT_GE(open.probe.decodeBufferSize(), std::size_t{3} * c.width * c.height);
  c.paint(open.probe.decodeBuffer(), c.width, c.height);
  EXPECT_EQ(open.probe.tooFlat(c.width, c.height, false), c.tooFlatNormal);
  EXPECT_EQ(open.probe.flatTotal(), c.total);
  EXPECT_EQ(open.probe.tooFlat(c.width, c.height, true), c.tooFlatStrict);
  EXPECT_EQ(open.probe.flatTotal(), c.total);
}

auto runTotal(std::uint32_t sum) {
  return [sum](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    paintRunTotal(picture, width, height, sum);
  };
}

auto oneRun(std::uint32_t length) {
  return [length](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    paintBase(picture, width, height);
    paintRun(picture, 1000, length);
  };
}

// The worked thresholds: 640 x 480 gives 122,880 and, strict, 86,016;
// 176 x 160 gives 11,264 and 7,884. The total starts at 1.
INSTANTIATE_TEST_SUITE_P(
    TrialDecode, FlatnessTest,
    ::testing::Values(
        FlatCase{"NeighboursAlwaysDiffer", 640, 480, paintBase, 1, false, false},
        FlatCase{"Uniform", 640, 480,
                 [](std::uint8_t* picture, std::uint32_t w, std::uint32_t h) { std::memset(picture, 0x40, 3u * w * h); },
                 1, false, false},
        FlatCase{"RunOf13Bytes", 176, 160, oneRun(13), 1, false, false},
        FlatCase{"RunOf14Bytes", 176, 160, oneRun(14), 14, false, false},
        FlatCase{"RunStillOpenAtTheEnd", 176, 160,
                 [](std::uint8_t* picture, std::uint32_t w, std::uint32_t h) {
                   paintBase(picture, w, h);
                   paintRun(picture, w * h - 500, 500);
                 },
                 1, false, false},
        FlatCase{"Small_AtStrictLimit", 176, 160, runTotal(7884 - 1), 7884, false, false},
        FlatCase{"Small_OverStrictLimit", 176, 160, runTotal(7884), 7885, false, true},
        FlatCase{"Small_AtNormalLimit", 176, 160, runTotal(11264 - 1), 11264, false, true},
        FlatCase{"Small_OverNormalLimit", 176, 160, runTotal(11264), 11265, true, true},
        FlatCase{"Large_AtStrictLimit", 640, 480, runTotal(86016 - 1), 86016, false, false},
        FlatCase{"Large_OverStrictLimit", 640, 480, runTotal(86016), 86017, false, true},
        FlatCase{"Large_AtNormalLimit", 640, 480, runTotal(122880 - 1), 122880, false, true},
        FlatCase{"Large_OverNormalLimit", 640, 480, runTotal(122880), 122881, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(TrialDecode, OnlyDivxPicturesAreJudgedForFlatness) {
  // Passes the normal limit at 176 x 160 and fails the strict one.
  const auto paint = runTotal(9000);
  for (const fourcc codec : {kCodecDivx, kCodecDiv3}) {
    OpenProbe open(codec, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
    ASSERT_TRUE(open.opened);
    open.codec.paintWith(paint);
    StdoutCapture quiet("flat-trials.txt");
    EXPECT_EQ(open.probe.trialDecode(176, 160, false), ICERR_OK) << fourccText(codec);
    EXPECT_EQ(open.probe.trialDecode(176, 160, true), codec == kCodecDivx ? kTrialFailed : ICERR_OK)
        << fourccText(codec);
  }
}

TEST(TrialDecode, ADecoderErrorIsTheTrialsResult) {
  OpenProbe open(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_BADFORMAT; });
  ASSERT_TRUE(open.opened);
  StdoutCapture quiet("error-trial.txt");
  EXPECT_EQ(open.probe.trialDecode(320, 240, false), ICERR_BADFORMAT);
}

TEST(TrialDecode, AFaultCostsOneTrialOnly) {
  for (const long fault : {ScriptedCodec::kFault, ScriptedCodec::kStackOverflow}) {
    OpenProbe open(kCodecDiv3,
                   [fault](std::uint32_t width, std::uint32_t) { return width == 320 ? fault : ICERR_OK; });
    ASSERT_TRUE(open.opened);
    StdoutCapture report("fault-trials.txt");
    EXPECT_EQ(open.probe.trialDecode(320, 240, false), kTrialFailed);
    std::printf("still here\n");
    EXPECT_EQ(open.probe.trialDecode(336, 240, false), ICERR_OK);
    EXPECT_EQ(open.probe.trialDecode(320, 240, false), kTrialFailed);
    EXPECT_EQ(open.codec.trials(), (std::vector<PictureSize>{{320, 240}, {336, 240}, {320, 240}}));
    // Standard output came back after the fault.
    EXPECT_EQ(report.text(), "still here\n");
  }
}

TEST(TrialDecode, TrialsOutsideAProbeCallAreRejected) {
  ScriptedCodec codec(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  ResolutionProbe probe{runReport()};
  configure(probe, kCodecDiv3);
  EXPECT_EQ(probe.trialDecode(320, 240, false), kTrialFailed);
  EXPECT_TRUE(codec.trials().empty());
}

// With standard output redirected to a file, everything the probe prints
// reaches that file and nothing the codec prints does; "outbug.txt" is left
// with what the last codec call printed, also when a repeatable codec's
// trials ran on workers (their text kept aside).
TEST(TrialDecode, CodecOutputIsBracketedAndTheReportIsWhole) {
  for (const bool repeatable : {false, true}) {
    SCOPED_TRACE(repeatable ? "repeatable, on workers" : "one trial at a time");
    ScriptedCodec codec(kCodecDiv3,
                        [](std::uint32_t w, std::uint32_t h) { return w == 640 && h <= 480 ? ICERR_OK : ICERR_ERROR; });
    codec.chatter();
    if (repeatable) codec.declareRepeatable();
    ::unlink(scratchPath("bracketed-dir/outbug.txt").c_str());
    ResolutionProbe probe(runReport());
    configure(probe, kCodecDiv3);
    probe.setTrialWorkers(3);
    const ProbeOutcome outcome =
        probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "bracketed");
    ASSERT_TRUE(outcome.found);
    EXPECT_EQ(
        outcome.report.rfind("Using driver: scripted.drv\nattempting to determine resolution of unknown frame...\n", 0),
        0u);
    EXPECT_NE(outcome.report.find("Progress: 22 percent\r"), std::string::npos);
    EXPECT_NE(outcome.report.find("Resolution for this frame is probably 640 x 480\n"), std::string::npos);
    for (const char* chatter : {"query", "begin", "decompress", "end"}) {
      EXPECT_EQ(outcome.report.find(chatter), std::string::npos) << chatter;
    }
    EXPECT_EQ(StdoutCapture::readText(scratchPath("bracketed-dir/outbug.txt")), "end\n");
  }
}

}  // namespace
