// SPDX-License-Identifier: GPL-2.0-or-later
// The -t stage after a finished preview: the sheet's name, and the line it
// prints whether or not a sheet is written.
#include "common/codec_table.h"
#include "run/contact_sheet_stage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/scripted_decompressor.h"
#include "platform/stdout_capture.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "writer/output_file.h"
#include "writer/writer_output.h"
#include "run/run_report.h"

namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

RunPlan previewPlan() {
  RunPlan plan;
  plan.codec = kCodecDiv3;
  plan.width = 64;
  plan.height = 48;
  return plan;
}

// What the stage prints for the preview at `preview`, read back through the
// run's output descriptor as the run does; a sheet it makes is committed.
std::string stageLine(const RunPlan& plan, const std::string& preview) {
  const int fd = ::open(preview.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  PreviewOutput output(runReport());
  {
    StdoutCapture capture("stage-output.txt");
    runContactSheetStage(plan, scratchPath("stage-input.avi"), preview, fd, output);
    text = capture.text();
  }
  std::string failure;
  EXPECT_TRUE(output.commit(failure)) << failure;
  if (fd >= 0) ::close(fd);
  return text;
}

}  // namespace

TEST(ContactSheetStage, SheetIsNamedAfterTheOutput) {
  const std::pair<std::string, std::string> cases[] = {
      {"out.avi", "out.png"},       {"out", "out.png"},
      {"a.b.avi", "a.b.png"},       {"dir.d/out", "dir.d/out.png"},
      {"dir/.avi", "dir/.avi.png"}, {"/tmp/x.AVI", "/tmp/x.png"},
      {"out.", "out.png"},
  };
  for (const auto& [output, sheet] : cases) EXPECT_EQ(contactSheetPath(output), sheet) << output;
}

TEST(ContactSheetStage, OneLineForTheSheetOrWhyThereIsNone) {
  const std::string preview = writeFinishedPreview("stage.avi", {{ChunkKind::Keyframe, payload(64, 5)},
                                                                 {ChunkKind::DeltaFrame, payload(64, 0x40)},
                                                                 {ChunkKind::Keyframe, payload(64, 5)}});
  const std::string sheet = scratchPath("stage.png");
  const Bytes before = readFileBytes(preview);

  RunPlan unsized = previewPlan();
  unsized.width = 0;
  EXPECT_EQ(stageLine(unsized, preview), "No contact sheet: the picture size is not known.\n");
  EXPECT_FALSE(exists(sheet));

  {
    ScriptedCodec refusing(kCodecDiv3, [](std::uint32_t, std::uint32_t) { return ICERR_OK; });
    refusing.refuseToOpen();
    EXPECT_EQ(stageLine(previewPlan(), preview), "No contact sheet: there is no decoder for codec div3.\n");
    EXPECT_FALSE(exists(sheet));
  }

  Bytes cut = before;
  cut.resize(cut.size() - 4);
  const std::string cutPreview = saveScratch("stage-cut.avi", cut);
  EXPECT_EQ(stageLine(previewPlan(), cutPreview),
            "No contact sheet: the preview cannot be read back (the preview's index is cut short).\n");
  EXPECT_FALSE(exists(scratchPath("stage-cut.png")));

  // The first keyframe decodes, the second does not. What the decoder prints
  // reaches neither the console nor the codec log of the size detection.
  int calls = 0;
  ScriptedCodec codec(kCodecDiv3,
                      [&calls](std::uint32_t, std::uint32_t) { return ++calls == 1 ? ICERR_OK : ICERR_ERROR; });
  codec.chatter();
  const WorkInScratchDirectory directory("stage-run");
  ASSERT_TRUE(directory.entered());
  saveScratch("stage-run/outbug.txt", Bytes{'t', 'r', 'i', 'a', 'l', '\n'});
  // The delta frame's tile shows its keyframe: this decompressor decodes
  // single frames only.
  EXPECT_EQ(stageLine(previewPlan(), preview),
            "Contact sheet of 3 pictures (1 not decodable) written to " + sheet + ".\n");
  EXPECT_EQ(StdoutCapture::readText(directory.file("outbug.txt")), "trial\n");
  EXPECT_TRUE(exists(sheet));
  EXPECT_EQ(readFileBytes(preview), before);
  // Nothing but the sheet is left beside it.
  EXPECT_EQ(runCommand("ls -a " + shellQuote(scratchPath("")) + " | grep -c '^[.]kt-'").output, "0\n");
}

// The heading names the input and tells what the preview kept.
TEST(ContactSheetStage, HeadingTellsWhatWasKept) {
  RunPlan plan = previewPlan();
  plan.width = 640;
  plan.height = 480;
  plan.frameRate = 25;
  plan.audio.formatTag = kWaveFormatMpegLayer3;
  plan.audio.name = "mp3";
  plan.audio.sampleRate = 44100;
  EXPECT_EQ(sheetHeading(plan, "/downloads/My Film.avi.part", 1500, 0),
            (std::vector<std::string>{"My Film.avi.part",
                                      "kept 0:01:00 (1500 frames)  div3 640x480 25 fps  mp3 audio 44100 Hz"}));
  // A preview that starts into the input says where.
  EXPECT_EQ(sheetHeading(plan, "cut", 1500, 3000).at(1),
            "kept 0:01:00 (1500 frames) from 0:02:00  div3 640x480 25 fps  mp3 audio 44100 Hz");
  plan.audio = AudioFormat{};
  plan.frameRate = 29.97;
  EXPECT_EQ(sheetHeading(plan, "cut", 30, 0).at(1), "kept 0:00:01 (30 frames)  div3 640x480 29.97 fps  no audio");
  plan.frameRate = kDefaultFrameRate;
  EXPECT_EQ(sheetHeading(plan, "cut", 49, 0).at(1), "kept 0:00:02 (49 frames)  div3 640x480 24.5 fps  no audio");

  const std::vector<SheetTile> tiles = {{0, 0}, {0, 24}, {0, 25}, {30, 90000}};
  EXPECT_EQ(sheetTileLabels(tiles, 25, 0), (std::vector<std::string>{"0:00:00", "0:00:00", "0:00:01", "1:00:00"}));
  EXPECT_EQ(sheetTileLabels(tiles, 25, 25).at(1), "0:00:01");
  EXPECT_EQ(sheetTileLabels(tiles, 0, 25).back(), "0:00:00");
}
