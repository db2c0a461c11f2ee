// SPDX-License-Identifier: GPL-2.0-or-later
// Resolution detection as the user meets it: the sweep's report, its ends,
// and a report redirected away from the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/keyframe_clips.h"
#include "support/chunk_fixture.h"
#include "support/test_bytes.h"
#include "support/clips.h"

namespace {


// Runs the program on damaged or header-stripped clips and checks the resolution it settles on,
// both in its report and in the preview as probed afterwards. Most inputs come from one real clip
// cut to 60 percent of its length, with a chosen number of leading bytes zeroed: 0 keeps the AVI
// header, 256 KiB wipes it so that the size has to be found by sweeping. The other inputs are laid
// out chunk by chunk, to control which keyframes are sound or which headers they carry.
std::string cutClip(const std::string& name, std::size_t zeroHead) {
  Bytes bytes = readFileBytes(div3Mp3Clip());
  truncateTo(bytes, bytes.size() * 60 / 100);
  zeroRange(bytes, 0, zeroHead);
  return saveScratch(name, bytes);
}

}  // namespace

TEST(DetectionRun, ForcedDetectionSweepsDespiteTheHeader) {
  const std::string in = cutClip("forced.avi", 0);
  const std::string out = scratchPath("forced-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-f"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "\nForcing resolution detection...\nFramerate is 25.000000 frames per second.\n\n"))
      << run.output;
  // The header is intact in this input, so the absence of this line shows that -f passed it over
  // for the size.
  EXPECT_FALSE(contains(run.output, "AVI Header present"));
  EXPECT_TRUE(contains(run.output, "Sweep #1\n"));
  EXPECT_TRUE(contains(run.output, "Sweep #3\n"));
  EXPECT_TRUE(contains(run.output, "\nResolution detected: 512 x 384\n")) << run.output;
  EXPECT_EQ(probeStreamField(out, "v:0", "width"), "512");
  // Both probes have to come before the second run below, which writes to the same output path.
  EXPECT_EQ(probeStreamField(out, "v:0", "r_frame_rate"), "25/1");

  // With -r given, the framerate line drops out of the report and the blank line follows directly.
  const CommandResult rated = runKinotrail({in, out, "-f", "-r", "12.5"});
  EXPECT_TRUE(contains(rated.output, "\nForcing resolution detection...\n\n")) << rated.output;
  EXPECT_EQ(probeStreamField(out, "v:0", "r_frame_rate"), "25/2");
}

// div4 and mp42 are the MS MPEG-4 v3 and v2 decoders: their sizes are
// searched as div3's are, on the DIV4-tagged bytes of the div3 clip and on
// an MS MPEG-4 v2 clip, both without their heads.
TEST(DetectionRun, Div4AndMp42SizesAreSearched) {
  Bytes mp42 = readFileBytes(cachedClip("mp42-320x240.avi",
                                        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v msmpeg4v2 "
                                        "-q:v 3 -g 25 -an"));
  zeroRange(mp42, 0, 16 * 1024);
  struct Case {
    const char* codec;
    std::string input;
    const char* size;
  };
  const Case cases[] = {
      {"div4", cutClip("div4-headless.avi", 256 * 1024), "512 x 384"},
      {"mp42", saveScratch("mp42-headless.avi", mp42), "320 x 240"},
  };
  for (const Case& c : cases) {
    const std::string out = scratchPath(std::string(c.codec) + "-headless-out.avi");
    const CommandResult run = runKinotrail({c.input, out, "-c", c.codec});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, std::string("\nResolution detected: ") + c.size + "\n")) << run.output;
    EXPECT_GT(decodeWithFfmpeg(out).videoFrames, 0) << c.codec;
  }
}

TEST(DetectionRun, SweepNumbersCountKeyframesVisited) {
  // Six keyframes, none sound: each is reported corrupt, and the sweep
  // that finds no seventh names the keyframe it was looking for.
  ChunkFixture f;
  f.zeros(64);
  for (int i = 0; i < 6; ++i) f.chunkDeclared("00dc", payload(300, 5), 290).delta(50);
  const std::string in = saveScratch("corrupt-keys.avi", f.bytes());
  const CommandResult run = runKinotrail({in, scratchPath("corrupt-keys-out.avi"), "-k", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "Sweep #4\nThis frame appears to be corrupt.\n\n")) << run.output;
  EXPECT_FALSE(contains(run.output, "Sweep #5"));
  EXPECT_TRUE(contains(run.output, "There are less than 7 keyframes in this file; it has 6.\n")) << run.output;
}

TEST(DetectionRun, RedirectedReportIsComplete) {
  const std::string in = cutClip("redirected.avi", 256 * 1024);
  const std::string report = scratchPath("report.txt");
  const std::string dir = scratchPath("");
  // Changing to the scratch directory first makes outbug.txt, which is created in the working
  // directory, land where the check at the end looks for it.
  const CommandResult run = runCommand("cd " + shellQuote(dir) + " && " + shellQuote(KINOTRAIL_BINARY) + " " +
                                       shellQuote(in) + " " + shellQuote(scratchPath("redirected-out.avi")) +
                                       " > " + shellQuote(report) + " </dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "") << "nothing reaches the terminal";
  const Bytes text = readFileBytes(report);
  const std::string out(text.begin(), text.end());
  EXPECT_TRUE(contains(out, "Kinotrail v0.60 Beta - Console version\n"));
  EXPECT_TRUE(contains(out, "Resolution for this frame is probably 512 x 384\n"));
  EXPECT_TRUE(contains(out, "Resolution detected: 512 x 384\n"));
  EXPECT_TRUE(contains(out, "bytes ("));
  // Banner and farewell are both checked, so a report that lost its end on the way to the file
  // would fail here.
  EXPECT_TRUE(contains(out, "Thank you for using Kinotrail.\n"));
  EXPECT_EQ(::access((dir + "/outbug.txt").c_str(), F_OK), 0) << "the codec's own output has its file";
}

TEST(DetectionRun, HeaderlessMpeg4StreamIsDetectedAndPlays) {
  // The movie chunks of an MPEG-4 Visual clip after a zero-filled head, as
  // a stream cut from a longer one carries them: every keyframe with the
  // headers that state the picture size.
  const std::string clip = divxClip(480, 352);
  const Bytes file = readFileBytes(clip);
  const std::vector<Bytes> keyframes = keyframePayloads(clip);
  ChunkFixture f;
  f.zeros(100000);
  std::size_t key = 0;
  int pictures = 0;
  for (const IndexedChunk& c : readAviIndex(clip)) {
    // Only the video chunks are carried over.
    if (c.tag != "00dc") continue;
    // key advances on keyframes alone, so the payload list has to be in the same order as the
    // index; at() throws if it runs short. Other chunks are read straight from the file, past 8
    // bytes of tag and size.
    const Bytes data = c.keyframe() ? keyframes.at(key++)
                                    : Bytes(file.begin() + c.tagOffset + 8, file.begin() + c.tagOffset + 8 + c.size);
    // An odd payload gets one byte of slack, so the next chunk starts on an even offset as RIFF
    // requires.
    f.chunk("00dc", data, data.size() & 1);
    // An empty chunk holds no picture to decode, so it is left out of the count compared below.
    pictures += data.empty() ? 0 : 1;
  }
  const std::string in = saveScratch("divx-headerless.avi", f.bytes());
  const std::string out = scratchPath("divx-headerless-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-c", "divx"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "Using divx codec (DivX4 Final).\n"));
  EXPECT_TRUE(contains(run.output, "\nResolution detected: 480 x 352\n")) << run.output;
  EXPECT_EQ(probeStreamField(out, "v:0", "codec_name"), "mpeg4");
  EXPECT_EQ(probeStreamField(out, "v:0", "width"), "480");
  EXPECT_EQ(probeStreamField(out, "v:0", "height"), "352");
  const DecodeReport decoded = decodeWithFfmpeg(out);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.videoFrames, pictures) << "the last chunk ends where the file does, so it is whole";
}
