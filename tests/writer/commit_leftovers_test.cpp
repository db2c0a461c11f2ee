// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/commit_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/chunk_fixture.h"

namespace {

// No process has this PID (the kernel's PIDs end far below it).
constexpr char kGonePid[] = "2147483647";

std::string goneName(const std::string& tag) { return std::string(".kt-") + kGonePid + "-" + tag + ".tmp"; }

ino_t inodeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class DirectoryFd {
 public:
  explicit DirectoryFd(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~DirectoryFd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(CommitLeftovers, RecordReadsBackAndACutRecordGivesItsWholeFilesOnly) {
  const std::vector<RecordedFile> files = {{42, ".kt-7-0.tmp", "out.avi"}, {43, ".kt-7-1.tmp", "name with spaces.png"}};
  const std::string bytes = commitRecordBytes(files);
  const std::vector<RecordedFile> back = parseCommitRecord(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].inode, 43u);
  EXPECT_EQ(back[1].temporaryName, ".kt-7-1.tmp");
  EXPECT_EQ(back[1].finalName, "name with spaces.png");
  // Cut inside the second file's own name, and inside the first's.
  EXPECT_EQ(parseCommitRecord(bytes.substr(0, bytes.size() - 3)).size(), 1u);
  EXPECT_TRUE(parseCommitRecord(bytes.substr(0, 6)).empty());
}

// Temporary names of a process that is gone go; those of a live process
// (PID 1), and names of other forms, stay.
TEST(CommitLeftovers, NamesOfProcessesThatAreGoneAreRemoved) {
  const std::string dir = freshDir("leftovers-gone");
  const std::vector<std::string> gone = {goneName("0"), goneName("commit")};
  const std::vector<std::string> kept = {".kt-1-0.tmp", ".kt-2147483647-.tmp", ".kt-x-0.tmp", "kt-2147483647-0.tmp"};
  for (const auto& name : gone) saveScratch("leftovers-gone/" + name, Bytes(10, 1));
  for (const auto& name : kept) saveScratch("leftovers-gone/" + name, Bytes(10, 1));
  const DirectoryFd fd(dir);
  EXPECT_TRUE(clearKilledCommits(fd.get()).empty());
  EXPECT_EQ(namesIn(dir), kept);
}

// What a kill between the two swaps leaves: the new preview in place, the
// older one under its temporary name, the new sheet still under its own,
// and the record. The sheet is swapped in, then every temporary name goes.
// A record whose files all took their names (a kill after the swaps) has
// nothing to finish.
TEST(CommitLeftovers, PairLeftHalfSwappedIsSwappedWhole) {
  for (const bool sheetSwapped : {false, true}) {
    SCOPED_TRACE(sheetSwapped ? "both swapped" : "half swapped");
    const std::string sub = sheetSwapped ? "leftovers-whole" : "leftovers-half";
    const std::string dir = freshDir(sub);
    saveScratch(sub + "/out.avi", Bytes(100, 2));
    saveScratch(sub + "/" + goneName("0"), Bytes(300, 1));
    saveScratch(sub + "/" + goneName("1"), Bytes(10, sheetSwapped ? 1 : 2));
    saveScratch(sub + "/out.png", Bytes(30, sheetSwapped ? 2 : 1));
    const ino_t newSheet = inodeOf(dir + (sheetSwapped ? "/out.png" : "/" + goneName("1")));
    const std::string record = commitRecordBytes(
        {{inodeOf(dir + "/out.avi"), goneName("0"), "out.avi"}, {newSheet, goneName("1"), "out.png"}});
    saveScratch(sub + "/" + goneName("commit"), Bytes(record.begin(), record.end()));
    const DirectoryFd fd(dir);
    const std::vector<std::string> notes = clearKilledCommits(fd.get());
    if (sheetSwapped) {
      EXPECT_TRUE(notes.empty());
    } else {
      EXPECT_EQ(notes, (std::vector<std::string>{
                           "An earlier run was killed while it replaced out.avi and out.png; its commit is finished now."}));
    }
    EXPECT_EQ(inodeOf(dir + "/out.png"), newSheet);
    EXPECT_EQ(readFileBytes(dir + "/out.png"), Bytes(sheetSwapped ? 30 : 10, 2));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"out.avi", "out.png"}));
  }
}

}  // namespace
