// SPDX-License-Identifier: GPL-2.0-or-later
// The run setup seen through the binary: what it prints and how it exits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/chunk_fixture.h"
#include "support/test_bytes.h"
#include "support/clips.h"

namespace {

// An AVI-like start: "RIFF" "AVI " and the header fields read at fixed offsets.
Bytes aviHeader(std::uint32_t scale, std::uint32_t rate, std::uint32_t width, std::uint32_t height) {
  // Everything not set below stays zero, the RIFF size included. The frame rate is rate / scale,
  // so 25 and 1 give 25.000000.
  Bytes header(512, 0);
  std::copy_n("RIFF", 4, header.begin());
  std::copy_n("AVI ", 4, header.begin() + 8);
  putLe32(header, 128, scale);
  putLe32(header, 132, rate);
  putLe32(header, 176, width);
  putLe32(header, 180, height);
  return header;
}

// A few sound chunks: two keyframes with deltas, ended by an index. The
// first is a real keyframe at 320 x 240, as the run checks that its
// keyframes decode.
ChunkFixture movie(const Bytes& head) {
  // Holds 2 keyframes and 3 deltas after `head`, so the movie starts at offset head.size(). The
  // case in FatalConditionsExitWithStatusOne that asks for 3 keyframes relies on that count of 2.
  ChunkFixture f;
  f.raw(head).chunk("00dc", realDiv3Keyframe(320, 240)).delta(100).delta(100).key(200).delta(100).chunk("idx1", payload(64, 0));
  return f;
}


}  // namespace

TEST(RunSetup, BannerUsageAndTooFewArguments) {
  // One argument is too few, as an output name is needed too; the run with none at all is checked
  // at the end.
  const CommandResult run = runKinotrail({"only-one.avi"});
  EXPECT_EQ(run.status, 1);
  // Searching backwards from position 0 can match just at the very start, so this says the output
  // begins with the banner.
  EXPECT_EQ(run.output.rfind("\nKinotrail v0.60 Beta - Console version\n", 0), 0u) << run.output;
  EXPECT_TRUE(contains(run.output, "Usage: KinotrailC inputfilename outputfilename [-optional switches]\n"));
  EXPECT_TRUE(contains(run.output, "\nThank you for using Kinotrail.\n"));
  EXPECT_EQ(runKinotrail({}).status, 1);
}

TEST(RunSetup, HeaderReplacesSwitchValues) {
  // The header says 320 x 240 at 25, the switches below 640 x 480 at 10, so the printed values
  // show which side won.
  const std::string in = saveScratch("with-header.avi", movie(aviHeader(1, 25, 320, 240)).bytes());
  const CommandResult run =
      runKinotrail({in, scratchPath("with-header-out.avi"), "-h", "640", "-v", "480", "-r", "10"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output,
                       "\nNo codec entered, using default (div3)...\nUsing div3 codec (DivX3 Low Motion).\n"
                       "No null padding at start of file...\n\nAVI Header present at beginning of file.\n"
                       "Resolution is 320 x 240.\nFramerate is 25.000000 frames per second.\n\n"))
      << run.output;
}

TEST(RunSetup, HeaderWithZeroScaleFallsBackToTheRateGiven) {
  // A scale of 0 would make the rate 25 / 0. The size in the same header is good and must still be
  // used.
  const std::string in = saveScratch("zero-scale.avi", movie(aviHeader(0, 25, 320, 240)).bytes());
  const CommandResult given = runKinotrail({in, scratchPath("zero-scale-out.avi"), "-r", "12.5"});
  EXPECT_EQ(given.status, 0) << given.output;
  EXPECT_TRUE(contains(given.output, "Resolution is 320 x 240.\n"
                                     "The header holds no valid framerate, using 12.500000 frames per second.\n"));
  // Without -r the default of 24.5 takes the place of the rate given.
  const CommandResult fallback = runKinotrail({in, scratchPath("zero-scale-out.avi")});
  EXPECT_TRUE(contains(fallback.output, "using 24.500000 frames per second.\n")) << fallback.output;
}

TEST(RunSetup, LeadingZerosAreReported) {
  // 4096 zero bytes put the first data at 0x1000, and 4096 / 1048576 is the 0.003906 MB printed.
  // No header is left to give a size, hence -h and -v on the run.
  const std::string in = saveScratch("zero-head.avi", movie(Bytes(4096, 0)).bytes());
  const CommandResult run = runKinotrail({in, scratchPath("zero-head-out.avi"), "-h", "320", "-v", "240"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output,
                       "\nNull padding at start of file, data begins at address 0x00001000\n"
                       "(which is 4096 bytes (0.003906 MB) into the file).\n\n"
                       "Using command-line input resolution 320 x 240.\n"
                       "Using default framerate of 24.5 frames per second.\n\n"))
      << run.output;
}

TEST(RunSetup, SingleDimensionIsRefusedBeforeTheInputIsRead) {
  const std::string in = saveScratch("one-dim.avi", movie(Bytes(64, 0)).bytes());
  const std::string out = scratchPath("one-dim-out.avi");
  const CommandResult run = runKinotrail({in, out, "-h", "320", "-r", "30"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "-h and -v must be used as a pair: give both the width and the height.\n"))
      << run.output;
  // The line about opening the input must be missing, which shows that the switches are checked
  // first. Neither may a size with a zero height be printed.
  EXPECT_FALSE(contains(run.output, "opened successfully")) << run.output;
  EXPECT_FALSE(contains(run.output, "x 0")) << run.output;
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
}

TEST(RunSetup, DamagedHeaderSizeIsDetectedInstead) {
  Bytes clip = readFileBytes(div3Mp3Clip());
  // Half the clip keeps the header at its front and gives the detection less to read.
  truncateTo(clip, clip.size() / 2);
  struct Case {
    std::uint32_t width, height;
    std::string report;
  };
  const Case cases[] = {
      {0, 384, "Resolution is 0 x 384.\nThat resolution cannot be right, prepping for detection scan...\n"},
      {65535, 65535, "Resolution is 65535 x 65535.\nThat resolution cannot be right"},
      // A negative height is a top-down bitmap of that many rows.
      {512, static_cast<std::uint32_t>(-384), "Resolution is 512 x 384.\nFramerate is 25.000000"},
  };
  for (const auto& c : cases) {
    Bytes damaged = clip;
    // Width and height are overwritten at the offsets aviHeader uses; the rest of the real header
    // stays as it was.
    putLe32(damaged, 176, c.width);
    putLe32(damaged, 180, c.height);
    const std::string out = scratchPath("damaged-header-out.avi");
    const CommandResult run = runKinotrail({saveScratch("damaged-header.avi", damaged), out});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, c.report)) << run.output;
    // The preview itself is probed, since the console could tell the right size while the file
    // carries the damaged one.
    EXPECT_EQ(probeStreamField(out, "v:0", "width"), "512");
    EXPECT_EQ(probeStreamField(out, "v:0", "height"), "384");
  }
  // With the size given, a damaged header's size gives way to it.
  Bytes damaged = clip;
  putLe32(damaged, 176, 0);
  const CommandResult given =
      runKinotrail({saveScratch("damaged-header.avi", damaged), scratchPath("damaged-given.avi"), "-h", "512", "-v",
                    "384"});
  EXPECT_EQ(given.status, 0) << given.output;
  EXPECT_TRUE(contains(given.output, "That resolution cannot be right, using command-line input resolution 512 x 384.\n"))
      << given.output;
  // A size from the command line makes the sweep needless, so no sweep may be printed.
  EXPECT_FALSE(contains(given.output, "Sweep #"));
}

TEST(RunSetup, FatalConditionsExitWithStatusOne) {
  // The 64 zero bytes stand where a header would be, so a case that gets as far as the keyframes
  // has to give -h and -v.
  const std::string good = saveScratch("fatal-good.avi", movie(Bytes(64, 0)).bytes());
  const std::string zeros = saveScratch("fatal-zeros.avi", Bytes(20000, 0));
  const std::string out = scratchPath("fatal-out.avi");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Some cases fail on the switches, some on the input file, and the -k 3 case after the keyframes
  // have been counted.
  const std::vector<Case> cases = {
      {{good, out, "-c", "WMV3"}, "Codec not supported, sorry...\nKnown codecs: div3, div4,"},
      {{scratchPath("missing.avi"), out}, "missing.avi not found. Check your thingie.\n"},
      {{"/tmp", out}, "is not a regular file"},
      {{zeros, out}, "File is made entirely of zeros. Try zipping it!\n"},
      {{good, out, "-k", "3", "-h", "320", "-v", "240"}, "There are less than 3 keyframes in this file; it has 2.\n"},
      {{good, out, "-k", "-12"}, "-k must be followed by a number from 1 to 2147483647.\n"},
      {{good, out, "-r", "0"}, "-r must be followed by a non-zero number.\n"},
      {{good, out, "-q"}, "Unrecognised switch: -q\n"},
  };
  for (const auto& c : cases) {
    ::unlink(out.c_str());
    // The output path was removed just before, so a file found there afterwards could come from
    // this run alone.
    const CommandResult run = runKinotrail(c.args);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, c.message)) << run.output;
    EXPECT_TRUE(contains(run.output, "Thank you for using Kinotrail.\n"));
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a run that ends early leaves the output path alone";
  }
}

TEST(RunSetup, NullCodecMeansDefault) {
  const std::string in = saveScratch("null-codec.avi", movie(Bytes(64, 0)).bytes());
  // The word null after -c must print the same two lines as a run without -c.
  const CommandResult run = runKinotrail({in, scratchPath("null-codec-out.avi"), "-c", "null", "-h", "320", "-v", "240"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "No codec entered, using default (div3)...\nUsing div3 codec (DivX3 Low Motion).\n"));
}

TEST(RunSetup, FilesPastTwoAndFourGigabytes) {
  // Sparse files: a movie that begins 3 GiB into a 5 GiB file. Offsets past
  // 2^31 work, and the whole file is scanned, past 2^32 too.
  const std::string path = scratchPath("huge.avi");
  // 2 keyframes and 2 deltas, whose order and sizes are checked again in the preview at the end.
  ChunkFixture f;
  f.chunk("00dc", realDiv3Keyframe(320, 240)).delta(100).key(200).delta(100).chunk("idx1", payload(32, 0));
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t, as 3 << 30 does not fit a 32-bit int. It gives 3221225472, the
    // 0xC0000000 expected below.
    const off_t movie = off_t{3} << 30;
    // Writing past the end of the empty file leaves a gap that reads as zeros, so the run sees 3
    // GiB of null padding.
    ASSERT_EQ(::pwrite(fd, f.bytes().data(), f.size(), movie), static_cast<ssize_t>(f.size()));
    // Stretches the file to 5 x 2^30 = 5368709120 bytes, so that zeros follow the movie beyond the
    // 2^32 mark too.
    ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0);
    ::close(fd);
  }
  const std::string out = scratchPath("huge-preview.avi");
  const CommandResult run = runKinotrail({path, out, "-h", "320", "-v", "240"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "File size: 5368709120 bytes (5120.000000 MB)\n"));
  EXPECT_FALSE(contains(run.output, "scanned")) << run.output;
  EXPECT_TRUE(contains(run.output, "data begins at address 0xC0000000\n(which is 3221225472 bytes")) << run.output;
  const auto index = readAviIndex(out);
  // The four video chunks are indexed and idx1 is not among them. The third is the 200-byte
  // keyframe, which shows that the order was kept.
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index[2].size, 200u);
  ::unlink(path.c_str());
}
