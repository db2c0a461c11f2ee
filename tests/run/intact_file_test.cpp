// SPDX-License-Identifier: GPL-2.0-or-later
// Files that are not damaged at all: every frame they hold is kept, whatever
// their payloads look like and at whatever quantizer they were coded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

struct Counted {
  std::size_t keyframes = 0;
  std::size_t frames = 0;
};

// The video chunks of an AVI's own index, and which of them are keyframes.
Counted videoChunks(const std::string& path) {
  Counted counted;
  for (const IndexedChunk& chunk : readAviIndex(path)) {
    if (chunk.tag.compare(2, 2, "dc") != 0 && chunk.tag.compare(2, 2, "db") != 0) continue;
    ++counted.frames;
    if (chunk.keyframe()) ++counted.keyframes;
  }
  return counted;
}

}  // namespace

// FFmpeg's MS MPEG-4 v3 encoder at -q:v 10 writes I-pictures whose first
// byte is 20: every one is a keyframe of the preview, of an intact file and
// after the file's head is lost.
TEST(IntactFile, HighQuantizerDiv3KeepsEveryKeyframe) {
  const std::string clip = cachedClip("div3-q10.avi",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10,noise=alls=8 "
                                      "-c:v msmpeg4 -q:v 10 -g 25 -an");
  const Counted original = videoChunks(clip);
  ASSERT_EQ(original.keyframes, 10u);
  const std::string out = scratchPath("div3-q10-out.avi");
  const CommandResult run = runKinotrail({clip, out});
  ASSERT_EQ(run.status, 0) << run.output;
  const Counted kept = videoChunks(out);
  EXPECT_EQ(kept.keyframes, original.keyframes);
  EXPECT_EQ(kept.frames, original.frames);

  // The head and the first keyframe's group lost: the size is searched and
  // the other nine groups are kept whole.
  Bytes bytes = readFileBytes(clip);
  const std::vector<IndexedChunk> index = readAviIndex(clip);
  std::size_t second = 0;
  for (const IndexedChunk& chunk : index) {
    if (chunk.keyframe() && chunk.tagOffset > index.front().tagOffset) {
      second = chunk.tagOffset;
      break;
    }
  }
  ASSERT_GT(second, 0u);
  zeroRange(bytes, 0, second - 16);
  const std::string headless = saveScratch("div3-q10-headless.avi", bytes);
  const CommandResult found = runKinotrail({headless, out});
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_NE(found.output.find("Resolution detected: 320 x 240"), std::string::npos) << found.output;
  const Counted after = videoChunks(out);
  EXPECT_EQ(after.keyframes, 9u);
  EXPECT_EQ(after.frames, original.frames - 25);
}
