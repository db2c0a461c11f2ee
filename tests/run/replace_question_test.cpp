// SPDX-License-Identifier: GPL-2.0-or-later
// An existing file at the output path that is not a preview of ours is
// replaced only when the user at the terminal says so; a preview of ours,
// and any file when no terminal is there, is replaced without a question.
#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"
#include "writer/preview_signature.h"

namespace {

constexpr char kQuestion[] = " exists and is not a preview made by Kinotrail. Replace it? [y/N] ";

// The 512 x 384 div3 clip with its header zeroed, as a half download looks.
std::string headlessInput() {
  Bytes bytes = readFileBytes(div3Mp3Clip());
  std::fill_n(bytes.begin(), 4096, 0);
  return saveScratch("replace-question-in.avi", bytes);
}

// A run of the binary whose standard input is a terminal fed `answer`.
CommandResult runOnTerminal(const std::string& in, const std::string& out, const std::string& answer) {
  const std::string run = shellQuote(KINOTRAIL_BINARY) + " " + shellQuote(in) + " " + shellQuote(out) +
                          " -h 512 -v 384 -n 1";
  return runCommand("printf " + shellQuote(answer) + " | script -qec " + shellQuote(run) + " /dev/null");
}

}  // namespace

TEST(ReplaceQuestion, AskedOnATerminalForAFileNotOurs) {
  const std::string in = headlessInput();
  const std::string out = scratchPath("replace-question-own.avi");
  const Bytes own = readFileBytes(div3Mp3Clip());
  struct Case {
    const char* answer;
    bool replaced;
  };
  for (const Case& c : {Case{"n\n", false}, Case{"\n", false}, Case{"yes\n", true}}) {
    SCOPED_TRACE(c.answer);
    saveScratch("replace-question-own.avi", own);
    const CommandResult run = runOnTerminal(in, out, c.answer);
    EXPECT_TRUE(contains(run.output, out + kQuestion)) << run.output;
    EXPECT_EQ(run.status, c.replaced ? 0 : 1) << run.output;
    const Bytes after = readFileBytes(out);
    EXPECT_EQ(after == own, !c.replaced);
    EXPECT_EQ(hasPreviewLayout(after.data(), after.size()), c.replaced);
  }
  // Now a preview of ours stands there: replaced without a question.
  const CommandResult again = runOnTerminal(in, out, "n\n");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_FALSE(contains(again.output, kQuestion)) << again.output;
}

TEST(ReplaceQuestion, NoTerminalNoQuestion) {
  const std::string out = saveScratch("replace-question-script.avi", readFileBytes(div3Mp3Clip()));
  const CommandResult run = runKinotrail({headlessInput(), out, "-h", "512", "-v", "384", "-n", "1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(contains(run.output, kQuestion)) << run.output;
  const Bytes after = readFileBytes(out);
  EXPECT_TRUE(hasPreviewLayout(after.data(), after.size()));
}

// The layout is every fixed chunk of the header; a file that differs in any
// of them (another writer's AVI, a preview's header damaged) is not ours.
TEST(PreviewSignature, EveryFixedChunkCounts) {
  const std::string out = scratchPath("signature-preview.avi");
  ASSERT_EQ(runKinotrail({headlessInput(), out, "-h", "512", "-v", "384", "-n", "1"}).status, 0);
  const Bytes preview = readFileBytes(out);
  ASSERT_TRUE(hasPreviewLayout(preview.data(), preview.size()));
  const Bytes other = readFileBytes(div3Mp3Clip());
  EXPECT_FALSE(hasPreviewLayout(other.data(), other.size()));
  EXPECT_FALSE(hasPreviewLayout(preview.data(), 6155)) << "cut inside the header";
  // One byte off in a tag or a size, each block of the header in turn.
  for (const std::size_t offset : {0u, 8u, 16u, 20u, 28u, 92u, 104u, 168u, 2296u, 2300u, 4344u, 4356u, 6148u + 4}) {
    Bytes changed = preview;
    changed[offset] ^= 0x01;
    EXPECT_FALSE(hasPreviewLayout(changed.data(), changed.size())) << offset;
  }
  // What differs from run to run does not count: the audio list may be a filler.
  Bytes filler = preview;
  std::copy_n("LIST", 4, filler.begin() + 2292);
  EXPECT_TRUE(hasPreviewLayout(filler.data(), filler.size()));
}
