// SPDX-License-Identifier: GPL-2.0-or-later
// The probe on real keyframes through the installed libavcodec decoders.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "detect/probe_harness.h"
#include "platform/keyframe_clips.h"
#include "platform/lavc_decompressor.h"
#include "run/run_report.h"

namespace {

// Takes keyframes from Div3 and DivX clips of known size and holds the width and height the probe
// finds against the clip's own. The parameterised test uses the decompressors as installed. The
// two tests after it copy a codec's entry, install another in its place, probe, and put the copy
// back before their first expectation on the results, so that a failed assertion cannot leave the
// replacement behind. EveryTrialDecoded is the wrapper that one such replacement opens, which lets
// the same search be run twice and its cost compared.
struct ClipCase {
  std::string name;
  fourcc codec;
  std::uint32_t width;
  std::uint32_t height;
  friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

class RealKeyframeTest : public ::testing::TestWithParam<ClipCase> {};

// One probe object serves every keyframe of the clip, so nothing that an earlier call or the
// direct trials leave behind may change a later answer.
TEST_P(RealKeyframeTest, SizeIsFoundExactly) {
  const ClipCase& c = GetParam();
  const std::string clip = c.codec == kCodecDivx ? divxClip(c.width, c.height) : div3Clip(c.width, c.height);
  const std::vector<Bytes> keyframes = keyframePayloads(clip);
  // Three are needed for the first, middle and last index to differ: with 3 they are 0, 1 and 2,
  // with 2 they would be 0, 1 and 1.
  ASSERT_GE(keyframes.size(), 3u);
  ResolutionProbe probe(runReport());
  configure(probe, c.codec);

  if (c.codec == kCodecDivx) {
    // The clip is only fit for the test if its true size passes the
    // flatness test, strict too.
    WorkInScratchDirectory directory("real-flatness-dir");
    // The braced list holds copies of both keyframes that live until the loop ends, so the pointer
    // given to beginProbe stays valid up to endProbe.
    for (const Bytes& keyframe : {keyframes.front(), keyframes.back()}) {
      StdoutCapture quiet("real-flatness.txt");
      ASSERT_TRUE(probe.beginProbe(keyframe.data(), static_cast<std::uint32_t>(keyframe.size())));
      EXPECT_EQ(probe.trialDecode(c.width, c.height, true), ICERR_OK) << "flatTotal " << probe.flatTotal();
      EXPECT_EQ(probe.trialDecode(c.width, c.height, false), ICERR_OK) << "flatTotal " << probe.flatTotal();
      probe.endProbe();
    }
  }

  // The first keyframe, a middle one and the last (for MPEG-4 the later
  // ones carry the copied headers).
  for (const std::size_t k : {std::size_t{0}, keyframes.size() / 2, keyframes.size() - 1}) {
    // probeOnce copies the size out of the probe only when something was found, otherwise it stays
    // 0 x 0; hence found is asserted before width and height are compared.
    const ProbeOutcome outcome = probeOnce(probe, keyframes[k].data(), static_cast<std::uint32_t>(keyframes[k].size()),
                                           "real-" + c.name);
    ASSERT_TRUE(outcome.found) << "keyframe " << k << "\n" << outcome.report;
    EXPECT_EQ(outcome.width, c.width) << "keyframe " << k;
    EXPECT_EQ(outcome.height, c.height) << "keyframe " << k;
    EXPECT_NE(outcome.report.find("Using driver: libavcodec"), std::string::npos);
  }
}

// Each size lies on the grid of the default bounds, or the search could not land on it: 640 x 272
// is 176 + 29 * 16 by 160 + 7 * 16. Each is also wider than high.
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
  // A copy, so that the new decoder name stays out of the codec table's own row.
  CodecInfo row = *findCodec(kCodecDiv3);
  row.decoder.name = "nosuchdecoder";
  const DecompressorEntry shipped = *findDecompressor(ICTYPE_VIDEO, kCodecDiv3);
  installDecompressor(ICTYPE_VIDEO, kCodecDiv3, lavcDecompressorEntry(row));
  const Bytes keyframe = keyframePayloads(div3Clip(512, 384)).front();
  ResolutionProbe probe(runReport());
  configure(probe, kCodecDiv3);
  const ProbeOutcome outcome =
      probeOnce(probe, keyframe.data(), static_cast<std::uint32_t>(keyframe.size()), "no-such-decoder");
  // Asked while the replacement is still installed; after the next install the answer would
  // describe the shipped decoder.
  ICINFO info{};
  const bool described = ICInfo(ICTYPE_VIDEO, kCodecDiv3, &info);
  installDecompressor(ICTYPE_VIDEO, kCodecDiv3, shipped);
  EXPECT_FALSE(outcome.found);
  EXPECT_EQ(outcome.report, "Could not open codec.\n");
  ASSERT_TRUE(described);
  EXPECT_EQ(std::wstring(info.szName), L"nosuchdecoder");
  EXPECT_EQ(std::wstring(info.szDescription), L"");
}

// Forwards to the installed decompressor but tells no rejection standing
// for other heights, so that every trial is decoded.
class EveryTrialDecoded final : public Decompressor {
 public:
  explicit EveryTrialDecoded(std::unique_ptr<Decompressor> inner) : inner_(std::move(inner)) {}
  // The calls are handed on unchanged. The hiding lies in what is not overridden: there the base
  // class answers in place of the inner decompressor. Forwarding the standing rejections as well
  // would make both runs of the comparison alike.
  long query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override { return inner_->query(in, out); }
  long begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) override { return inner_->begin(in, out); }
  long decompress(std::uint32_t flags, const BITMAPINFOHEADER* in, const void* data, const BITMAPINFOHEADER* out,
                  void* picture) override {
    return inner_->decompress(flags, in, data, out, picture);
  }
  long end() override { return inner_->end(); }
  bool statesSize(const BITMAPINFOHEADER* in, const void* data) override { return inner_->statesSize(in, data); }

 private:
  std::unique_ptr<Decompressor> inner_;
};

// Rejections that the decoder says stand for greater heights save decodes
// and change nothing the probe finds or prints, on intact and damaged
// keyframes, with workers and without.
TEST(ResolutionProbe, StandingRejectionsChangeNoAnswer) {
  struct KeyframeCase {
    std::string name;
    fourcc codec;
    Bytes payload;
  };
  std::vector<KeyframeCase> cases;
  for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{352, 288}, {640, 480}}) {
    const std::vector<Bytes> keyframes = keyframePayloads(div3Clip(width, height));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Bytes cut = keyframes.back();
    // Keeps the first three fifths: 1000 bytes become 600.
    cut.resize(cut.size() * 3 / 5);
    Bytes noisy = keyframes.front();
    // Flips bits in every 97th byte from the middle on: of 1000 bytes, those at 500, 597, 694,
    // 791, 888 and 985. An exclusive or with a nonzero mask changes each byte it touches.
    for (std::size_t i = noisy.size() / 2; i < noisy.size(); i += 97) noisy[i] ^= 0x5A;
    cases.push_back({"div3 " + size, kCodecDiv3, keyframes.front()});
    cases.push_back({"div3 " + size + " cut", kCodecDiv3, cut});
    cases.push_back({"div3 " + size + " noisy second half", kCodecDiv3, noisy});
  }
  cases.push_back({"divx 480x352", kCodecDivx, keyframePayloads(divxClip(480, 352)).back()});

  for (const KeyframeCase& c : cases) {
    for (const std::uint32_t workers : {0u, 3u}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(workers) + " workers");
      const DecompressorEntry shipped = *findDecompressor(ICTYPE_VIDEO, c.codec);
      DecompressorEntry hiding = shipped;
      // Captures a copy of the shipped opener, so it does not depend on the entry being replaced.
      // A null result is passed on, since a wrapper around nothing would turn a failure to open
      // into a null dereference.
      hiding.open = [open = shipped.open]() -> std::unique_ptr<Decompressor> {
        auto inner = open();
        if (!inner) return nullptr;
        return std::make_unique<EveryTrialDecoded>(std::move(inner));
      };
      // Indexed by the bool standing: element 1 is the run with the shipped entry, element 0 the
      // one with rejections hidden.
      ProbeOutcome outcomes[2];
      std::size_t decodes[2] = {0, 0};
      for (const bool standing : {true, false}) {
        installDecompressor(ICTYPE_VIDEO, c.codec, standing ? shipped : hiding);
        ResolutionProbe probe(runReport());
        configure(probe, c.codec);
        probe.setTrialWorkers(workers);
        outcomes[standing] = probeOnce(probe, c.payload.data(), static_cast<std::uint32_t>(c.payload.size()),
                                       "standing-rejections");
        decodes[standing] = probe.decodesMade();
      }
      installDecompressor(ICTYPE_VIDEO, c.codec, shipped);
      EXPECT_EQ(outcomes[true].found, outcomes[false].found);
      EXPECT_EQ(outcomes[true].width, outcomes[false].width);
      EXPECT_EQ(outcomes[true].height, outcomes[false].height);
      EXPECT_EQ(outcomes[true].report, outcomes[false].report);
      // Fewer than a quarter of the decodes, written as a product to avoid rounding: 100 decodes
      // pass against 401 but not against 400.
      EXPECT_LT(decodes[true] * 4, decodes[false]) << decodes[true] << " decodes against " << decodes[false];
    }
  }
}

}  // namespace
