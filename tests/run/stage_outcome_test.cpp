// SPDX-License-Identifier: GPL-2.0-or-later
// Stages that cannot go on say why and return: the process lives on, and
// only the driver ends the run.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "common/codec_table.h"
#include "container/avi/avi_scan_container.h"
#include "platform/memory_shortage.h"
#include "platform/scripted_decompressor.h"
#include "run/copy_loop.h"
#include "run/resolution_sweep.h"
#include "run/scan_facts.h"
#include "run/stated_size_search.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "support/chunk_fixture.h"
#include "run/run_report.h"

namespace {

// A keyframe as the MPEG-4 rules see one: an I-picture header, and no layer
// header that would state the size.
Bytes iPictureWithoutLayer() {
  Bytes bytes = payload(64, 0);
  bytes[0] = 0x00;
  bytes[1] = 0x00;
  bytes[2] = 0x01;
  bytes[3] = 0xB6;
  bytes[4] = 0x00;  // vop_coding_type 0: I
  return bytes;
}

struct Ended {
  StageOutcome outcome;
  std::string printed;
};

// Opens the fixture as the run's input and runs `stage` on its first
// keyframe, capturing what it prints.
Ended runStage(const std::string& name, const ChunkFixture& f, fourcc codec,
               const std::function<StageOutcome(const InputFile&, const ChunkScanner&, ChunkRef)>& stage) {
  testing::internal::CaptureStdout();
  const std::optional<InputFile> opened = openInput(saveScratch(name + ".avi", f.bytes()), runReport());
  testing::internal::GetCapturedStdout();
  if (!opened) {
    ADD_FAILURE() << name << ": not opened";
    return {StageOutcome::Done, ""};
  }
  const std::uint64_t dataStart = opened->findDataStart();
  const ChunkScanner scanner(*opened, codec, dataStart);
  const ChunkRef startRef = scanner.findNthKeyframe(1);
  EXPECT_NE(startRef, kNotFound) << name;
  testing::internal::CaptureStdout();
  const StageOutcome outcome = stage(*opened, scanner, startRef);
  return {outcome, testing::internal::GetCapturedStdout()};
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

RunPlan copyPlan() {
  RunPlan plan;
  plan.codec = kCodecDiv3;
  plan.width = 320;
  plan.height = 240;
  plan.frameRate = 25.0;
  return plan;
}

}  // namespace

TEST(StageOutcome, AStageThatCannotGoOnSaysWhyAndReturns) {
  ChunkFixture unprobed;
  unprobed.zeros(16).key(300).delta(50);
  ChunkFixture corrupt;  // every keyframe's size is wrong
  corrupt.zeros(16);
  for (int i = 0; i < 3; ++i) corrupt.chunkDeclared("00dc", payload(300, 5), 290).delta(50);
  ChunkFixture unstated;
  unstated.zeros(16).chunk("00dc", iPictureWithoutLayer()).delta(50).chunk("00dc", iPictureWithoutLayer());
  ChunkFixture soundOnly;  // the one keyframe is cut short, the sound is whole
  soundOnly.zeros(16).chunkDeclared("00dc", payload(300, 5), 290).chunk("01wb", mp3Frames(2));

  const std::string older = saveScratch("stage-older.avi", payload(100, 7));
  const std::string noDirectory = scratchPath("no-such-directory") + "/preview.avi";
  auto sweep = [](fourcc codec) {
    return [codec](const InputFile& input, const ChunkScanner& scanner, ChunkRef start) {
      return runResolutionSweep(codec, 1, scanner, start, input.descriptor()).outcome;
    };
  };
  auto copyTo = [](const std::string& path) {
    return [path](const InputFile& input, const ChunkScanner& scanner, ChunkRef start) {
      AviScanContainer units(scanner, start - 4, scanFactsOf(copyPlan()));
      PreviewOutput output(runReport());
      return runCopyStage(copyPlan(), input, scanner, units, start, path, output);
    };
  };
  struct Case {
    const char* name;
    const ChunkFixture& input;
    fourcc codec;
    std::function<StageOutcome(const InputFile&, const ChunkScanner&, ChunkRef)> stage;
    const char* lastLines;
  };
  const std::vector<Case> cases = {
      // A code outside the codec table: no size search knows it.
      {"sweep-unprobed", unprobed, makeFourcc("cvid"), sweep(makeFourcc("cvid")),
       "Sorry, this codec is not yet supported for resolution detection.\nNo codec set, quitting...\n"},
      {"sweep-corrupt", corrupt, kCodecDiv3, sweep(kCodecDiv3),
       "Sweep #3\nThis frame appears to be corrupt.\n\nThere are less than 4 keyframes in this file; it has 3.\n"},
      {"stated-none", unstated, kCodecXvid,
       [](const InputFile& input, const ChunkScanner& scanner, ChunkRef start) {
         return runStatedSizeSearch(kCodecXvid, PayloadForm{}, 1, scanner, start, input.descriptor()).outcome;
       },
       "which would state the resolution.\nPlease give the resolution with -h and -v.\n"},
      {"copy-no-frame", soundOnly, kCodecDiv3, copyTo(older), "No frame could be kept, so no preview was written.\n"},
      {"copy-no-directory", soundOnly, kCodecDiv3, copyTo(noDirectory), "Cause: No such file or directory.\n"},
  };
  for (const Case& c : cases) {
    const Ended ended = runStage(c.name, c.input, c.codec, c.stage);
    EXPECT_EQ(ended.outcome, StageOutcome::Failed) << c.name;
    EXPECT_TRUE(endsWith(ended.printed, c.lastLines)) << c.name << ":\n" << ended.printed;
    EXPECT_EQ(ended.printed.find("Thank you for using Kinotrail."), std::string::npos) << c.name;
  }
  // The failed copy left the older file of the output's name as it was.
  EXPECT_EQ(readFileBytes(older), payload(100, 7));
}

TEST(StageOutcome, MemoryRunningOutIsLeftToTheDriverToSay) {
  // Every trial fails, as when the decoder's allocations do.
  ScriptedCodec failing(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_ERROR; });
  noteMemoryShortage();
  ChunkFixture f;
  f.zeros(16).key(300).delta(50).key(300);
  const Ended ended = runStage("sweep-memory", f, kCodecDiv3, [](const InputFile& input, const ChunkScanner& scanner, ChunkRef start) {
    return runResolutionSweep(kCodecDiv3, 1, scanner, start, input.descriptor()).outcome;
  });
  EXPECT_EQ(ended.outcome, StageOutcome::OutOfMemory);
  EXPECT_NE(ended.printed.find("Sweep #1\n"), std::string::npos) << ended.printed;
  EXPECT_EQ(ended.printed.find("Sweep #2\n"), std::string::npos) << ended.printed;
  EXPECT_EQ(ended.printed.find("Out of memory"), std::string::npos) << ended.printed;
}
