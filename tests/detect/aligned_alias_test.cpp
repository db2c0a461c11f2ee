// SPDX-License-Identifier: GPL-2.0-or-later
// Of the sizes with as many macroblocks as the one the search found, the
// probe reports the one whose rows line up best.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "common/codec_table.h"
#include "detect/probe_harness.h"
#include "detect/row_alignment.h"
#include "run/run_report.h"

namespace {

const Bytes kPayload(64, 0x5A);  // never looked at by the scripted codec

// Every size of 1728 macroblocks decodes; no other does.
long sameMacroblocks(std::uint32_t width, std::uint32_t height) {
  const bool whole = width % kMacroblockSize == 0 && height % kMacroblockSize == 0;
  return whole && (width / kMacroblockSize) * (height / kMacroblockSize) == 1728 ? ICERR_OK : ICERR_ERROR;
}

// Paints rows that alternate between 0 and a step of `steps[width]`: the
// picture's row discontinuity is that step.
ScriptedCodec::Painter stepsByWidth(std::map<std::uint32_t, std::uint8_t> steps) {
  return [steps](std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    const std::size_t rowBytes = (width * 3 + 3) / 4 * 4;
    const auto step = steps.find(width);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t value = y % 2 == 1 && step != steps.end() ? step->second : 0;
      std::memset(picture + y * rowBytes, value, rowBytes);
    }
  };
}

}  // namespace

// The search meets 1152 x 384 first; 1024 x 432, 864 x 512 and 768 x 576
// follow in grid order. An alias replaces the best so far only when its
// rows line up clearly better (below 0.8 of its discontinuity).
TEST(ResolutionProbe, TakesTheBestAlignedOfTheMacroblockAliases) {
  struct Case {
    const char* what;
    std::map<std::uint32_t, std::uint8_t> steps;  // by width
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"the best alias first, a later one better than the found", {{1152, 100}, {1024, 10}, {864, 50}, {768, 100}},
       1024, 432},
      {"the best alias last", {{1152, 100}, {1024, 50}, {864, 70}, {768, 10}}, 768, 576},
      {"no alias clearly better", {{1152, 100}, {1024, 85}, {864, 90}, {768, 81}}, 1152, 384},
      {"the found size lines up best", {{1152, 10}, {1024, 100}, {864, 100}, {768, 100}}, 1152, 384},
  };
  for (const auto& c : cases) {
    ScriptedCodec codec(kCodecDiv3, sameMacroblocks);
    codec.declareRepeatable();
    codec.paintWith(stepsByWidth(c.steps));
    ResolutionProbe probe(runReport());
    configure(probe, kCodecDiv3);
    const ProbeOutcome outcome =
        probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "aligned-alias");
    ASSERT_TRUE(outcome.found) << c.what << "\n" << outcome.report;
    EXPECT_EQ(std::to_string(outcome.width) + " x " + std::to_string(outcome.height),
              std::to_string(c.width) + " x " + std::to_string(c.height))
        << c.what;
  }
}
