// SPDX-License-Identifier: GPL-2.0-or-later
// The search of ResolutionProbe against scripted decompressors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "detect/probe_harness.h"
#include "detect/row_alignment.h"
#include "run/run_report.h"

namespace {

// Drives the search with a ScriptedCodec whose answer depends on the width and height asked, and
// checks both what is found and which sizes were tried. SearchTest compares results and closing
// lines, while trialsOf returns the trials in order for tests that spell out the expected
// sequence. That sequence also serves as the baseline for codecs declared repeatable, where trials
// may be remembered or handed to workers. The last tests cover a codec that refuses to open and
// codec names that the probe turns down. A ScriptedCodec has to be in scope while the probe runs,
// and its declarations come before the probe call.
const Bytes kPayload(64, 0x5A);  // never looked at by the scripted codec

long accept(bool yes) {
  return yes ? ICERR_OK : ICERR_ERROR;
}

// One script with the bounds to search and the result expected. Width and height are compared only
// when found is true; the other rows give 0.
struct SearchCase {
  std::string name;
  // Made afresh for each call, so that scripts may keep state.
  std::function<ScriptedCodec::Answer()> script;
  ProbeBounds bounds;
  bool found;
  std::uint32_t width;
  std::uint32_t height;
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsTheExpectedSize) {
  const SearchCase& c = GetParam();
  ResolutionProbe probe(runReport());
  configure(probe, kCodecDiv3, c.bounds);
  // A second call on the same keyframe, the codec answering the same way,
  // gives the same answer.
  for (int call = 0; call < 2; ++call) {
    // Codec and script are new for each call while the probe is kept, so a script that counts
    // starts again from zero and only the probe could carry something over.
    ScriptedCodec codec(kCodecDiv3, c.script());
    const ProbeOutcome outcome =
        probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "search");
    ASSERT_EQ(outcome.found, c.found) << "call " << call << "\n" << outcome.report;
    const std::string last = c.found ? "Resolution for this frame is probably " + std::to_string(c.width) + " x " +
                                           std::to_string(c.height) + "\n"
                                     : "multiple resolutions found for this keyframe\n";
    // Compares the end of the report. The min keeps the start position from wrapping below zero
    // when the report is shorter than the expected line, in which case substr would throw instead
    // of the comparison failing.
    EXPECT_EQ(outcome.report.substr(outcome.report.size() - std::min(outcome.report.size(), last.size())), last);
    if (c.found) {
      EXPECT_EQ(outcome.width, c.width);
      EXPECT_EQ(outcome.height, c.height);
    }
  }
}

// Equal limits leave a list of one width, so the search has nothing to narrow; heights and step
// keep their defaults.
ProbeBounds singleWidth() {
  ProbeBounds bounds;
  bounds.minWidth = bounds.maxWidth = 640;
  return bounds;
}

// 640 x 160 decodes the first time it is asked, 320 x 160 the second time,
// so the forward pass ends at 640 and the backward pass at 320; from 176 on,
// 800 decodes up to 400.
ScriptedCodec::Answer crossingAnswer() {
  // The map is shared because a std::function may be copied, and all copies have to count in the
  // same place. A size not yet asked starts at 0, so its first request gives count 1.
  auto asked = std::make_shared<std::map<std::pair<std::uint32_t, std::uint32_t>, int>>();
  return [asked](std::uint32_t w, std::uint32_t h) {
    const int count = ++(*asked)[{w, h}];
    // Going up, 320 is asked with count 1 and refused, and 640 with count 1 is accepted. Coming
    // down, 640 now has count 2 and is refused, and 320 with count 2 is accepted. The lower bound
    // 640 then lies above the upper bound 320.
    if (h == 160) return accept((w == 640 && count == 1) || (w == 320 && count == 2));
    return accept(w == 800 && h <= 400);
  };
}

// A size is found when one width is left and a greater height fails: 640 decodes up to 480 and
// fails at 496, so the answer is 640 x 480. If the width still decodes at the greatest height, as
// 352 does, no failure ends the run and nothing is found. Several widths that keep decoding give
// no answer either.
INSTANTIATE_TEST_SUITE_P(
    ResolutionProbe, SearchTest,
    ::testing::Values(
        SearchCase{"OneWidthFromTheFirstHeight",
                   [] { return [](std::uint32_t w, std::uint32_t h) { return accept(w == 640 && h <= 480); }; },
                   {}, true, 640, 480},
        SearchCase{"TheWidthFailsAtTheSecondHeight",
                   [] { return [](std::uint32_t w, std::uint32_t h) { return accept(w == 512 && h == 160); }; },
                   {}, true, 512, 160},
        SearchCase{"FaultsInsteadOfRejections",
                   [] {
                     return [](std::uint32_t w, std::uint32_t h) {
                       // A fault has to count like a rejection, so this row expects the same size
                       // as the first one.
                       return w == 640 && h <= 480 ? ICERR_OK : ScriptedCodec::kFault;
                     };
                   },
                   {}, true, 640, 480},
        SearchCase{"CrossedBoundsStartOver", crossingAnswer, {}, true, 800, 400},
        SearchCase{"OneWidthFromTheStart",
                   [] { return [](std::uint32_t w, std::uint32_t h) { return accept(w == 640 && h <= 480); }; },
                   singleWidth(), true, 640, 480},
        SearchCase{"NothingDecodes", [] { return [](std::uint32_t, std::uint32_t) { return ICERR_ERROR; }; }, {},
                   false, 0, 0},
        SearchCase{"StillDecodesAtTheLastHeight",
                   [] { return [](std::uint32_t w, std::uint32_t) { return accept(w == 352); }; }, {}, false, 0, 0},
        SearchCase{"EveryWidthDecodes", [] { return [](std::uint32_t, std::uint32_t) { return ICERR_OK; }; }, {},
                   false, 0, 0}),
    [](const auto& info) { return info.param.name; });

// The trials the search made, for one script.
std::vector<PictureSize> trialsOf(ScriptedCodec::Answer answer, const ProbeBounds& bounds = {},
                                std::string* report = nullptr) {
  // The codec lives until the trials have been copied into the return value. It is not declared
  // repeatable, so each trial of the search reaches the script, repeats included.
  ScriptedCodec codec(kCodecDiv3, std::move(answer));
  ResolutionProbe probe(runReport());
  configure(probe, kCodecDiv3, bounds);
  const ProbeOutcome outcome = probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "trials");
  if (report != nullptr) *report = outcome.report;
  return codec.trials();
}

// Counts the grid widths greater than the height, which are the ones a cycle tries. The default
// grid has 65 widths: all of them exceed 160, and 50 of them, 416 to 1200, exceed 400. The limits
// repeat the defaults of ProbeBounds and have to change along with them.
std::size_t widthsAbove(std::uint32_t height) {
  std::size_t count = 0;
  for (std::uint32_t w = 176; w <= 1200; w += 16) count += w > height ? 1 : 0;
  return count;
}

TEST(ResolutionProbe, WhenNothingDecodesEachCycleTriesEveryWiderWidthTwice) {
  std::string report;
  const std::vector<PictureSize> trials = trialsOf([](std::uint32_t, std::uint32_t) { return ICERR_ERROR; }, {}, &report);
  std::size_t total = 0;
  // From 2 * 65 trials at height 160 down to 2 * 30 at 720, which makes 3420 over the 36 heights.
  for (std::uint32_t h = 160; h <= 720; h += 16) total += 2 * widthsAbove(h);
  EXPECT_EQ(trials.size(), total);
  for (const PictureSize& trial : trials) EXPECT_GT(trial.width, trial.height);

  std::vector<PictureSize> at400;
  for (const PictureSize& trial : trials) {
    if (trial.height == 400) at400.push_back(trial);
  }
  // 100 trials: indexes 0 to 49 are the forward pass and 50 to 99 the backward one, so 1200 stands
  // on both sides of the middle.
  ASSERT_EQ(at400.size(), 2 * widthsAbove(400));
  EXPECT_EQ(at400.front().width, 416u);  // forward from the smallest width kept
  EXPECT_EQ(at400[widthsAbove(400) - 1].width, 1200u);
  EXPECT_EQ(at400[widthsAbove(400)].width, 1200u);  // then backward from the top
  EXPECT_EQ(at400.back().width, 416u);
}

TEST(ResolutionProbe, ReportsDriverProgressAndOutcome) {
  std::string report;
  trialsOf([](std::uint32_t, std::uint32_t) { return ICERR_ERROR; }, {}, &report);
  const std::string opening = "Using driver: scripted.drv\nattempting to determine resolution of unknown frame...\n";
  ASSERT_EQ(report.compare(0, opening.size(), opening), 0) << report;
  // One progress line per height, 160 (22 percent) to 720 (100 percent).
  const std::string first = "Progress: 22 percent\r";
  // The percentage is the height over the greatest height with the fraction dropped: 160 * 100 /
  // 720 gives 22.
  EXPECT_EQ(report.compare(opening.size(), first.size(), first), 0);
  std::size_t lines = 0;
  // Continuing one character past each match keeps find from returning the same line again.
  for (std::size_t at = report.find("Progress: "); at != std::string::npos; at = report.find("Progress: ", at + 1)) {
    ++lines;
  }
  // (720 - 160) / 16 + 1 heights.
  EXPECT_EQ(lines, 36u);
  const std::string closing = "Progress: 100 percent\rmultiple resolutions found for this keyframe\n";
  EXPECT_EQ(report.substr(report.size() - std::min(report.size(), closing.size())), closing);
}

// The grid is three widths by six heights. From height 208 on no width is greater than the height,
// but the list may not become empty, so 208 goes on being tried in both passes up to 240.
TEST(ResolutionProbe, TheLastWidthIsKeptWhenAllAreNoWiderThanTheHeight) {
  ProbeBounds bounds;
  bounds.minWidth = 176;
  bounds.maxWidth = 208;
  bounds.maxHeight = 240;
  const std::vector<PictureSize> trials = trialsOf([](std::uint32_t, std::uint32_t) { return ICERR_ERROR; }, bounds);
  const std::vector<PictureSize> expected = {
      {176, 160}, {192, 160}, {208, 160}, {208, 160}, {192, 160}, {176, 160},  // all widths, both passes
      {192, 176}, {208, 176}, {208, 176}, {192, 176},                          // 176 dropped
      {208, 192}, {208, 192},                                                  // 176 and 192 dropped
      {208, 208}, {208, 208}, {208, 224}, {208, 224}, {208, 240}, {208, 240},  // the last one stays
  };
  EXPECT_EQ(trials, expected);
}

TEST(ResolutionProbe, RefinementTriesTheOneWidthTwicePerHeightUntilItFails) {
  const std::vector<PictureSize> trials =
      trialsOf([](std::uint32_t w, std::uint32_t h) { return accept(w == 640 && h <= 480); });
  std::vector<PictureSize> afterFirstHeight;
  for (const PictureSize& trial : trials) {
    // Height 160 is left out because there the passes still run over many widths to single out
    // 640.
    if (trial.height > 160) afterFirstHeight.push_back(trial);
  }
  std::vector<PictureSize> expected;
  // Two trials for each of the 20 heights that decode, one per pass. At 496 the forward trial
  // fails and no backward one follows, which makes 41 in all.
  for (std::uint32_t h = 176; h <= 480; h += 16) expected.insert(expected.end(), {{640, h}, {640, h}});
  expected.push_back({640, 496});
  EXPECT_EQ(afterFirstHeight, expected);
}

// At height 160 the bounds cross, so the next height has to begin again from the smallest width
// greater than it, 192, and not from 320 or 640. The forward pass then asks 39 widths before 800
// decodes.
TEST(ResolutionProbe, CrossedBoundsSendTheNextCycleOverTheFullList) {
  const std::vector<PictureSize> trials = trialsOf(crossingAnswer());
  std::vector<std::uint32_t> forwardAt176;
  for (const PictureSize& trial : trials) {
    if (trial.height == 176) forwardAt176.push_back(trial.width);
    // Stops at the first 800, after it has been recorded; what follows at this height belongs to
    // the backward pass.
    if (trial.height == 176 && trial.width == 800) break;
  }
  std::vector<std::uint32_t> expected;
  for (std::uint32_t w = 192; w <= 800; w += 16) expected.push_back(w);
  EXPECT_EQ(forwardAt176, expected);
}

// Accepts a scattered set of sizes, the same on every call.
ScriptedCodec::Answer scattered(std::uint32_t seed, std::uint32_t oneIn) {
  // Depends on nothing but the size and the captured values, so it answers alike however often and
  // in whatever order it is asked. Unsigned overflow wraps by definition. About one size in oneIn
  // is accepted, and oneIn must not be 0.
  return [seed, oneIn](std::uint32_t w, std::uint32_t h) {
    std::uint32_t x = w * 2654435761u ^ h * 40503u ^ seed * 97u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return accept(x % oneIn == 0);
  };
}

// With a repeatable decompressor a probe call decodes each size once and,
// given workers, ahead of the search; what the search reports and finds is
// still that of the search that decodes every trial in turn.
TEST(ResolutionProbe, RepeatableDecodersKeepEveryAnswerOfTheSequentialSearch) {
  // The answers here must keep no state, as they are used for several codecs declared repeatable.
  // crossingAnswer, which counts its calls, would not fit.
  struct Landscape {
    std::string name;
    ScriptedCodec::Answer answer;
    ProbeBounds bounds;
  };
  const Landscape landscapes[] = {
      {"ExactSizeOnly", [](std::uint32_t w, std::uint32_t h) { return accept(w == 512 && h == 384); }, {}},
      {"WidthUpToItsHeight", [](std::uint32_t w, std::uint32_t h) { return accept(w == 640 && h <= 480); }, {}},
      {"Faults", [](std::uint32_t w, std::uint32_t h) { return w == 640 && h <= 480 ? ICERR_OK : ScriptedCodec::kFault; },
       {}},
      {"NothingDecodes", [](std::uint32_t, std::uint32_t) { return ICERR_ERROR; }, {}},
      {"EverythingDecodes", [](std::uint32_t, std::uint32_t) { return ICERR_OK; }, {}},
      {"StillDecodesAtTheLastHeight", [](std::uint32_t w, std::uint32_t) { return accept(w == 352); }, {}},
      {"OneWidthFromTheStart", [](std::uint32_t w, std::uint32_t h) { return accept(w == 640 && h <= 480); },
       singleWidth()},
      {"ScatteredDense", scattered(1, 3), {}},
      {"ScatteredSparse", scattered(2, 11), {}},
      {"ScatteredSparser", scattered(3, 40), {}},
      {"ScatteredSmallGrid", scattered(4, 4), {176, 400, 160, 320, 16}},
  };
  for (const Landscape& l : landscapes) {
    SCOPED_TRACE(l.name);
    std::string sequentialReport;
    // The baseline: the same script through a codec that is not declared repeatable, with its full
    // list of trials and its report.
    const std::vector<PictureSize> sequential = trialsOf(l.answer, l.bounds, &sequentialReport);
    std::vector<PictureSize> distinct;
    for (const PictureSize& trial : sequential) {
      // Keeps the order of first asking, which the run without workers is compared with; a sorted
      // set would lose it.
      if (std::find(distinct.begin(), distinct.end(), trial) == distinct.end()) distinct.push_back(trial);
    }
    for (const std::uint32_t workers : {0u, 3u}) {
      ScriptedCodec codec(kCodecDiv3, l.answer);
      codec.declareRepeatable();
      ResolutionProbe probe(runReport());
      configure(probe, kCodecDiv3, l.bounds);
      probe.setTrialWorkers(workers);
      const ProbeOutcome outcome =
          probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "repeatable");
      EXPECT_EQ(outcome.report, sequentialReport) << workers << " workers";
      const std::vector<PictureSize> trials = codec.trials();
      // The probe's own count has to agree with the decodes that reached the codec, so an answer
      // taken from memory does not count.
      EXPECT_EQ(probe.decodesMade(), trials.size());
      if (workers == 0) {
        // Each size once, in the order first asked; after the search only
        // the found size's macroblock aliases, which it weighs against it.
        ASSERT_GE(trials.size(), distinct.size());
        // The size check above keeps this range inside the vector; without it a short list would
        // be read past its end.
        EXPECT_EQ(std::vector<PictureSize>(trials.begin(), trials.begin() + distinct.size()), distinct);
        std::vector<PictureSize> aliases;
        if (outcome.found) {
          const ProbeBounds b = l.bounds;
          // For 640 x 480 under the default bounds these are 1200 x 256, 960 x 320, 800 x 384 and
          // 768 x 400. When 640 was the one width left after height 160, the search asked for none
          // of them, so all four are decoded at the end.
          for (const PictureSize& alias : macroblockAliases(outcome.width, outcome.height, b.minWidth,
                                                            b.maxWidth, b.minHeight, b.maxHeight, b.step)) {
            const PictureSize size{alias.width, alias.height};
            // An alias that the search already asked for is answered from memory and brings no new
            // decode.
            if (std::find(distinct.begin(), distinct.end(), size) == distinct.end()) aliases.push_back(size);
          }
        }
        EXPECT_EQ(std::vector<PictureSize>(trials.begin() + distinct.size(), trials.end()), aliases);
        // With workers the order is not fixed and sizes the search does not ask for may be decoded
        // too, so only counts are checked below.
        continue;
      }
      for (const PictureSize& trial : distinct) {
        // Each size the search needs was decoded exactly once, whether by a worker or by the
        // search itself.
        EXPECT_EQ(std::count(trials.begin(), trials.end(), trial), 1) << trial.width << " x " << trial.height;
      }
      for (const PictureSize& trial : trials) {
        // The sizes decoded ahead without being needed may not repeat either.
        EXPECT_EQ(std::count(trials.begin(), trials.end(), trial), 1) << trial.width << " x " << trial.height;
      }
    }
  }
}

// A keyframe that states its size decodes alike at every size, so the
// workers are given nothing: the sizes the search asks are decoded, each
// once, in its order, and no others.
TEST(ResolutionProbe, AKeyframeThatStatesItsSizeIsLeftToTheSearch) {
  const ScriptedCodec::Answer answer = [](std::uint32_t w, std::uint32_t h) { return accept(w == 512 && h == 384); };
  std::string sequentialReport;
  const std::vector<PictureSize> sequential = trialsOf(answer, ProbeBounds{}, &sequentialReport);
  std::vector<PictureSize> distinct;
  for (const PictureSize& trial : sequential) {
    if (std::find(distinct.begin(), distinct.end(), trial) == distinct.end()) distinct.push_back(trial);
  }
  ScriptedCodec codec(kCodecDiv3, answer);
  codec.declareRepeatable();
  codec.declareStatesSize();
  ResolutionProbe probe(runReport());
  configure(probe, kCodecDiv3, ProbeBounds{});
  // Workers are offered, so the exact order checked below shows that they were not used.
  probe.setTrialWorkers(3);
  const ProbeOutcome outcome =
      probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "states-size");
  EXPECT_EQ(outcome.report, sequentialReport);
  // Equality leaves no room for extra decodes. The aliases of 512 x 384, 1024 x 192 and 768 x 256,
  // were asked for while nothing had decoded yet, so weighing them adds none.
  EXPECT_EQ(codec.trials(), distinct);
}

// The script would accept every size, so the empty list of trials at the end shows that the probe
// gave up before decoding. The second call has to fail with the same message.
TEST(ResolutionProbe, ACodecThatCannotBeOpenedFailsEveryCall) {
  ScriptedCodec codec(kCodecDivx, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
  codec.refuseToOpen();
  ResolutionProbe probe(runReport());
  configure(probe, kCodecDivx);
  for (int call = 0; call < 2; ++call) {
    const ProbeOutcome outcome =
        probeOnce(probe, kPayload.data(), static_cast<std::uint32_t>(kPayload.size()), "no-codec");
    EXPECT_FALSE(outcome.found);
    EXPECT_EQ(outcome.report, "Could not open codec.\n");
  }
  EXPECT_TRUE(codec.trials().empty());
}

// Refused names must leave the earlier choice in place, so a known codec is set first and then
// looked for both in codec() and in the input format. Letter case counts, as DIVX is refused
// although kCodecDivx is accepted.
TEST(ResolutionProbe, OnlyTheTablesCodecsCanBeProbed) {
  for (const char* name : {"DIVX", "DIV3", "null"}) {
    ResolutionProbe probe(runReport());
    ASSERT_TRUE(probe.setCodec(kCodecDiv3));
    // Begun after the accepted call, so the text holds just what the refused one prints.
    StdoutCapture capture("set-codec.txt");
    EXPECT_FALSE(probe.setCodec(makeFourcc(name[0], name[1], name[2], name[3]))) << name;
    EXPECT_EQ(capture.text(), "Sorry, this codec is not yet supported for resolution detection.\n");
    EXPECT_EQ(probe.codec(), kCodecDiv3);
    EXPECT_EQ(probe.inputFormat().biCompression, kCodecDiv3);
  }
  for (const fourcc codec : {kCodecDivx, kCodecDiv4, kCodecMp42}) {
    ResolutionProbe probe(runReport());
    EXPECT_TRUE(probe.setCodec(codec));
    EXPECT_EQ(probe.inputFormat().biCompression, codec);
  }
}

}  // namespace
