// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "source/input_file.h"
#include "support/chunk_fixture.h"
#include "writer/replaced_file.h"
#include "run/run_report.h"

namespace {

void writeAll(const PreviewOutput& output, const Bytes& bytes) {
  ASSERT_EQ(::write(output.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace

TEST(OutputFile, RefusesTheInputUnderAnyName) {
  const std::string dir = freshDir("output-input");
  const std::string input = saveScratch("output-input/precious.avi", Bytes(9000, 3));
  const std::string link = dir + "/precious-link.avi";
  ASSERT_EQ(::link(input.c_str(), link.c_str()), 0);
  testing::internal::CaptureStdout();
  const std::optional<InputFile> opened = openInput(input, runReport());
  ASSERT_TRUE(opened);
  PreviewOutput output(runReport());
  EXPECT_FALSE(output.open(input, opened->descriptor()));
  EXPECT_FALSE(output.open(link, opened->descriptor()));
  EXPECT_FALSE(output.open(dir + "/./precious.avi", opened->descriptor()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("is the input file"), std::string::npos);
  EXPECT_EQ(readFileBytes(input), Bytes(9000, 3));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"precious-link.avi", "precious.avi"}));
}

// Until the commit the output's name holds what it held before and the new
// file has no name; the commit puts the new bytes there, with the mode of a
// new file, and no temporary file stays beside it.
TEST(OutputFile, ReplacesAnExistingFileOnlyOnCommit) {
  const std::string dir = freshDir("output-commit");
  const std::string out = saveScratch("output-commit/preview.avi", Bytes(5000, 9));
  ::chmod(out.c_str(), 0600);
  PreviewOutput output(runReport());
  ASSERT_TRUE(output.open(out, -1));
  writeAll(output, Bytes(100, 4));
  EXPECT_EQ(readFileBytes(out), Bytes(5000, 9));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"preview.avi"});
  std::string failure;
  ASSERT_TRUE(output.commit(failure)) << failure;
  EXPECT_EQ(readFileBytes(out), Bytes(100, 4));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"preview.avi"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

TEST(OutputFile, DiscardLeavesTheDirectoryAsItWas) {
  const std::string dir = freshDir("output-discard");
  const std::string old = saveScratch("output-discard/old.avi", Bytes(700, 1));
  PreviewOutput output(runReport());
  ASSERT_TRUE(output.open(old, -1));
  writeAll(output, Bytes(100, 4));
  output.discard();
  ASSERT_TRUE(output.open(dir + "/new.avi", -1));
  writeAll(output, Bytes(100, 4));
  output.discard();
  {
    // An output given up without a commit, as a failed run's driver leaves
    // it, under the hidden name a file system without unnamed files gives.
    const bool unnamed = replaceCalls().unnamedFiles;
    replaceCalls().unnamedFiles = false;
    PreviewOutput abandoned(runReport());
    const bool opened = abandoned.open(dir + "/new.avi", -1);
    replaceCalls().unnamedFiles = unnamed;
    ASSERT_TRUE(opened);
    writeAll(abandoned, Bytes(100, 4));
    EXPECT_EQ(namesIn(dir).size(), 2u) << "the new file has a name of its own meanwhile";
  }
  EXPECT_EQ(readFileBytes(old), Bytes(700, 1));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old.avi"});
}

// The contact sheet is made like the preview: its mode is 0666 less the
// umask, and it takes its name only at the commit.
TEST(OutputFile, SheetModeFollowsTheUmask) {
  const std::string dir = freshDir("output-sheet-mode");
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    const mode_t before = ::umask(mask);
    const std::string sheet = dir + "/out.png";
    std::string failure;
    PreviewOutput output(runReport());
    ASSERT_TRUE(output.stageSheet(sheet, Bytes(40, 7), {}, failure)) << failure;
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
    ASSERT_TRUE(output.commit(failure)) << failure;
    ::umask(before);
    struct stat status {};
    ASSERT_EQ(::stat(sheet.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
    EXPECT_EQ(readFileBytes(sheet), Bytes(40, 7));
    ::unlink(sheet.c_str());
  }
}

// A run that asked for a sheet and made none removes the older one at its
// commit; a new sheet replaces it; the input is never removed.
TEST(OutputFile, OlderSheetGoesWhenNoNewOneIsMade) {
  const std::string dir = freshDir("output-older-sheet");
  const std::string sheet = saveScratch("output-older-sheet/out.png", Bytes(30, 1));
  std::string failure;
  PreviewOutput output(runReport());
  output.dropOlderSheet(sheet, {dir + "/in.avi"});
  ASSERT_TRUE(output.stageSheet(sheet, Bytes(40, 2), {}, failure)) << failure;
  ASSERT_TRUE(output.commit(failure)) << failure;
  EXPECT_EQ(readFileBytes(sheet), Bytes(40, 2));

  output.dropOlderSheet(sheet, {dir + "/in.avi"});
  ASSERT_TRUE(output.commit(failure)) << failure;
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{});

  const std::string input = saveScratch("output-older-sheet/in.png", Bytes(30, 1));
  output.dropOlderSheet(input, {input});
  ASSERT_TRUE(output.commit(failure)) << failure;
  EXPECT_EQ(readFileBytes(input), Bytes(30, 1));
}

// A directory where the sheet would go is left alone: the sheet is refused
// before the commit, and a file made for that name is never swapped with it.
TEST(OutputFile, DirectoryInTheSheetsPlaceStays) {
  const std::string dir = freshDir("output-sheet-dir");
  const std::string sheet = dir + "/out.png";
  ASSERT_EQ(::mkdir(sheet.c_str(), 0755), 0);
  std::string failure;
  PreviewOutput output(runReport());
  EXPECT_FALSE(output.stageSheet(sheet, Bytes(40, 7), {}, failure));
  EXPECT_EQ(failure, "it is not a regular file");
  ReplacedFile file;
  ASSERT_TRUE(file.create(sheet));
  EXPECT_FALSE(commitReplacedFiles({&file}, failure));
  EXPECT_EQ(failure, "out.png is not a regular file");
  struct stat status {};
  EXPECT_TRUE(::stat(sheet.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.png"});
  ::rmdir(sheet.c_str());
}
