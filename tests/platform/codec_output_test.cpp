// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/codec_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/stdout_capture.h"

namespace {

// Prints through stdout inside and outside CodecOutputBracket scopes and checks which file each
// line ends up in. Every test first enters a scratch directory, because the bracket works on
// outbug.txt in the working directory, and then sends stdout to a report file with StdoutCapture.
// What was printed under a bracket is read back once its scope has closed. The helpers are
// destroyed in reverse order, so stdout is put back before the working directory.
TEST(CodecOutputBracket, CodecLinesGoToTheFileAndTheReportStaysWhereTheUserSentIt) {
  WorkInScratchDirectory directory("bracket-redirected");
  ASSERT_TRUE(directory.entered());
  StdoutCapture report("bracket-redirected-report.txt");
  std::printf("before\n");
  {
    CodecOutputBracket bracket;
    std::printf("first codec call\n");
  }
  std::printf("between\n");
  EXPECT_EQ(StdoutCapture::readText(directory.file("outbug.txt")), "first codec call\n");
  {
    CodecOutputBracket bracket;
    std::printf("second\n");
  }
  std::printf("after\n");
  EXPECT_EQ(report.text(), "before\nbetween\nafter\n");
  // Each bracket empties the file: it holds the latest call's output only.
  EXPECT_EQ(StdoutCapture::readText(directory.file("outbug.txt")), "second\n");
  {
    CodecOutputBracket silent;
  }
  EXPECT_EQ(StdoutCapture::readText(directory.file("outbug.txt")), "");
}

TEST(CodecOutputBracket, NeverWritesThroughASymbolicLink) {
  WorkInScratchDirectory directory("bracket-symlink");
  ASSERT_TRUE(directory.entered());
  {
    std::FILE* victim = std::fopen("victim.txt", "w");
    ASSERT_NE(victim, nullptr);
    std::fputs("keep\n", victim);
    std::fclose(victim);
  }
  // The link is relative and so leads to the victim beside it. The codec's line must then show up
  // neither in the victim nor in the report.
  ASSERT_EQ(::symlink("victim.txt", "outbug.txt"), 0);
  StdoutCapture report("bracket-symlink-report.txt");
  {
    CodecOutputBracket bracket;
    std::printf("codec output\n");
  }
  std::printf("report\n");
  EXPECT_EQ(StdoutCapture::readText(directory.file("victim.txt")), "keep\n");
  EXPECT_EQ(report.text(), "report\n");
}

TEST(CodecOutputBracket, LeavesProtectedFilesAndFifosAlone) {
  WorkInScratchDirectory directory("bracket-protected");
  ASSERT_TRUE(directory.entered());
  // The run's input itself named "outbug.txt": it must never be emptied.
  {
    std::FILE* input = std::fopen("outbug.txt", "w");
    ASSERT_NE(input, nullptr);
    std::fputs("movie data\n", input);
    std::fclose(input);
  }
  const int input = ::open("outbug.txt", O_RDONLY);
  ASSERT_GE(input, 0);
  protectFromCodecOutput(input);
  StdoutCapture report("bracket-protected-report.txt");
  {
    CodecOutputBracket bracket;
    std::printf("codec output\n");
  }
  EXPECT_EQ(StdoutCapture::readText(directory.file("outbug.txt")), "movie data\n");
  // A failed open gives -1, so the call has to get through a descriptor that names no file.
  protectFromCodecOutput(-1);
  ::close(input);

  // A FIFO with no reader would block an ordinary open for writing.
  ASSERT_EQ(::unlink("outbug.txt"), 0);
  // The name had to be freed first, since mkfifo fails on an existing one. A bracket that waited
  // for a reader would hang this test instead of failing an expectation.
  ASSERT_EQ(::mkfifo("outbug.txt", 0600), 0);
  {
    CodecOutputBracket bracket;
    std::printf("codec output\n");
  }
  std::printf("report\n");
  EXPECT_EQ(report.text(), "report\n");
}

}  // namespace
