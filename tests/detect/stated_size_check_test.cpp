// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "detect/stated_size_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/probe_harness.h"
#include "run/run_report.h"

namespace {

// The bytes are never interpreted: the scripted codec answers by width and height alone, so any
// filler will do.
const std::vector<std::uint8_t> kPayload(64, 0x55);

}  // namespace

TEST(StatedSizeCheck, OneTrialAtTheStatedSizeDecides) {
  struct Case {
    std::string name;
    std::uint32_t width, height;
    long answer;  // of the codec at 640 x 360; every other size is refused
    bool decodes;
    std::vector<PictureSize> trials;
  };
  // An empty trial list means the size must be turned down before the codec is asked at all.
  const Case cases[] = {
      {"decodes", 640, 360, ICERR_OK, true, {{640, 360}}},
      {"off the grid, refused", 704, 396, ICERR_OK, false, {{704, 396}}},
      {"decoder error", 640, 360, ICERR_ERROR, false, {{640, 360}}},
      {"fault in the decoder", 640, 360, ScriptedCodec::kFault, false, {{640, 360}}},
      {"far past the search's grid: still one trial", 4096, 4096, ICERR_OK, false, {{4096, 4096}}},
      {"larger than the largest picture", 8193, 8192, ICERR_OK, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCodec codec(kCodecXvid, [&c](std::uint32_t w, std::uint32_t h) {
      // A row's answer counts only at 640 x 360: the 704 x 396 row holds ICERR_OK, yet its one
      // trial gets ICERR_BADFORMAT and must not decode.
      return w == 640 && h == 360 ? c.answer : ICERR_BADFORMAT;
    });
    ResolutionProbe probe(runReport());
    ASSERT_TRUE(probe.setCodec(kCodecXvid));
    WorkInScratchDirectory directory("stated-size-dir");
    StdoutCapture capture("stated-size.txt");
    EXPECT_EQ(decodesAtStatedSize(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), c.width,
                                  c.height),
              c.decodes);
    // Comparing the whole list catches a second trial at another size, even where the verdict is
    // right.
    EXPECT_EQ(codec.trials(), c.trials);
    // Checked on every row, so also after a decoder error, a fault and a size that was never
    // tried.
    EXPECT_EQ(probe.decodeBuffer(), nullptr) << "nothing stays open";
  }
}
