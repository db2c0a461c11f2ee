// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/replaced_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>
#include <cerrno>
#include <climits>
#include <cstring>

#include "support/chunk_fixture.h"

namespace {

// Needs a file that create() has opened. A short write fails as well as an error, but ASSERT_EQ in
// a helper only returns from the helper, so the test itself goes on.
void fill(const ReplacedFile& file, const Bytes& bytes) {
  ASSERT_EQ(::write(file.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The commit's calls, counted; with an error set, each fails with it (an
// exchange only at call exchangeFailsAt, when that is set).
struct Seam {
  int exchangeCalls = 0, renameCalls = 0;
  int exchangeError = 0, renameError = 0;
  int exchangeFailsAt = 0;
};
// Global because the hooks are plain functions with no context argument. It has to be reset before
// each case, or the counts add up.
Seam gSeam;

// Fails as the system call does, with -1 and errno set. The count goes up before the test, so
// exchangeFailsAt counts from 1. The real exchange needs both names to exist, so with no older
// file it fails by itself.
int seamExchange(int dirFd, const char* from, const char* to) {
  ++gSeam.exchangeCalls;
  if (gSeam.exchangeError != 0 && (gSeam.exchangeFailsAt == 0 || gSeam.exchangeCalls == gSeam.exchangeFailsAt)) {
    errno = gSeam.exchangeError;
    return -1;
  }
  return ::renameat2(dirFd, from, dirFd, to, RENAME_EXCHANGE);
}

int seamRename(int dirFd, const char* from, const char* to) {
  ++gSeam.renameCalls;
  if (gSeam.renameError != 0) {
    errno = gSeam.renameError;
    return -1;
  }
  return ::renameat(dirFd, from, dirFd, to);
}

// replaceCalls() gives the hooks themselves, not a copy, so a change lasts beyond the test. The
// whole struct is saved before the first change and put back in TearDown, which also restores
// unnamedFiles where a test sets it.
class ReplacedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = replaceCalls();
    gSeam = Seam{};
    replaceCalls().exchange = seamExchange;
    replaceCalls().rename = seamRename;
  }
  void TearDown() override { replaceCalls() = saved_; }
  ReplaceCalls saved_{};
};

// One row: the starting state, the errors to inject, then the expected result and the exact number
// of calls to each hook.
struct CommitCase {
  const char* name;
  bool olderThere;
  bool unnamed;       // O_TMPFILE, or a hidden name from the start
  int exchangeError;  // 0: the real call
  int renameError;
  bool committed;
  int exchanges, renames;
};

TEST_F(ReplacedFileTest, CommitSwapsFallsBackOrKeepsTheOlderFile) {
  // The exchange is tried first in every row. EINVAL, or no older file to swap with, leads on to
  // the plain rename; EIO ends the commit at once, so that row expects no rename. The last two
  // rows let the rename fail too.
  const CommitCase cases[] = {
      {"OlderSwapped", true, true, 0, 0, true, 1, 0},
      {"OlderSwappedFromANamedFile", true, false, 0, 0, true, 1, 0},
      {"NothingThereTakesThePlainRename", false, true, 0, 0, true, 1, 1},
      {"NoExchangeOnTheFileSystemFallsBack", true, true, EINVAL, 0, true, 1, 1},
      {"FailedExchangeKeepsTheOlder", true, true, EIO, 0, false, 1, 0},
      {"FailedRenameKeepsTheOlder", true, false, EINVAL, EIO, false, 1, 1},
      {"FailedRenameLeavesNothing", false, true, 0, EIO, false, 1, 1},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = freshDir(std::string("replace-") + c.name);
    const std::string path = dir + "/out.avi";
    if (c.olderThere) saveScratch(std::string("replace-") + c.name + "/out.avi", Bytes(300, 1));
    // SetUp runs once for the whole table, so the counts and errors of the row before are cleared
    // here.
    gSeam = Seam{};
    gSeam.exchangeError = c.exchangeError;
    gSeam.renameError = c.renameError;
    // Set before create(), which is where the file gets a hidden name or none.
    replaceCalls().unnamedFiles = c.unnamed;

    ReplacedFile file;
    ASSERT_TRUE(file.create(path));
    fill(file, Bytes(100, 2));
    // Until the commit the name holds what it held, and an unnamed file
    // shows nowhere.
    EXPECT_EQ(namesIn(dir).size(), (c.olderThere ? 1u : 0u) + (c.unnamed ? 0u : 1u));
    std::string failure;
    EXPECT_EQ(commitReplacedFiles({&file}, failure), c.committed) << failure;
    EXPECT_EQ(gSeam.exchangeCalls, c.exchanges);
    EXPECT_EQ(gSeam.renameCalls, c.renames);
    if (c.committed) {
      EXPECT_EQ(readFileBytes(path), Bytes(100, 2));
    } else if (c.olderThere) {
      EXPECT_EQ(readFileBytes(path), Bytes(300, 1));
    }
    // The message is empty exactly when the commit succeeded.
    EXPECT_NE(failure.empty(), !c.committed);
    // This also shows that no temporary name stays, whether the new file was committed or the
    // older one was kept.
    EXPECT_EQ(namesIn(dir), (c.committed || c.olderThere) ? std::vector<std::string>{"out.avi"}
                                                          : std::vector<std::string>{});
  }
}

// Two files commit together: when the second cannot take its name, the
// first is put back and both older files stay; a first whose name was free
// (renamed there, nothing to swap back) is removed from it again.
TEST_F(ReplacedFileTest, PairIsCommittedWholeOrNotAtAll) {
  struct PairCase {
    const char* name;
    bool previewThere;  // an older preview holds the preview's name
    bool secondFails;
  };
  const PairCase cases[] = {
      {"pair-commits", true, false},
      {"pair-fails", true, true},
      {"pair-fails-preview-name-free", false, true},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = freshDir(c.name);
    const std::string sub = std::string(c.name) + "/";
    if (c.previewThere) saveScratch(sub + "out.avi", Bytes(300, 1));
    saveScratch(sub + "out.png", Bytes(30, 1));
    gSeam = Seam{};
    if (c.secondFails) {
      gSeam.exchangeError = EIO;
      gSeam.exchangeFailsAt = 2;
    }
    ReplacedFile preview;
    ReplacedFile sheet;
    ASSERT_TRUE(preview.create(dir + "/out.avi"));
    ASSERT_TRUE(sheet.create(dir + "/out.png"));
    fill(preview, Bytes(100, 2));
    fill(sheet, Bytes(10, 2));
    std::string failure;
    std::string failedPath;
    EXPECT_EQ(commitReplacedFiles({&preview, &sheet}, failure, nullptr, &failedPath), !c.secondFails) << failure;
    // The file that could not take its name is the one named.
    EXPECT_EQ(failedPath, c.secondFails ? dir + "/out.png" : "");
    if (!c.secondFails) {
      EXPECT_EQ(readFileBytes(dir + "/out.avi"), Bytes(100, 2));
      EXPECT_EQ(readFileBytes(dir + "/out.png"), Bytes(10, 2));
    } else {
      if (c.previewThere) {
        EXPECT_EQ(readFileBytes(dir + "/out.avi"), Bytes(300, 1));
      }
      EXPECT_EQ(readFileBytes(dir + "/out.png"), Bytes(30, 1));
    }
    EXPECT_EQ(namesIn(dir), (!c.secondFails || c.previewThere ? std::vector<std::string>{"out.avi", "out.png"}
                                                               : std::vector<std::string>{"out.png"}));
  }
}

// The temporary name is short whatever the output's: a name of NAME_MAX
// bytes at the end of a path of nearly PATH_MAX still commits.
TEST_F(ReplacedFileTest, OutputPathNearTheLimits) {
  std::string dir = freshDir("deep");
  const std::string component(200, 'd');
  // Leaves room for a slash, a 255-byte name and the ending null. With Linux's PATH_MAX of 4096
  // the loop goes on while dir is under 3638 bytes, so it ends at 3838 at most and the full path
  // at 4094.
  while (dir.size() + component.size() + 1 + NAME_MAX + 1 < PATH_MAX - 1) {
    dir += "/" + component;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0) << dir.size();
  }
  const std::string path = dir + "/" + std::string(NAME_MAX, 'n');
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX) - 220);
  // The first round finds the name free; the second replaces the first round's file, hence the
  // different fill bytes.
  for (const bool unnamed : {true, false}) {
    replaceCalls().unnamedFiles = unnamed;
    ReplacedFile file;
    ASSERT_TRUE(file.create(path)) << std::strerror(errno);
    fill(file, Bytes(10, unnamed ? 3 : 4));
    std::string failure;
    ASSERT_TRUE(commitReplacedFiles({&file}, failure)) << failure;
    EXPECT_EQ(readFileBytes(path), Bytes(10, unnamed ? 3 : 4));
  }
  ReplacedFile tooLong;
  EXPECT_FALSE(tooLong.create(dir + "/" + std::string(NAME_MAX + 1, 'n')));
  // create() leaves its reason in errno, so nothing that could change errno may come between the
  // call and this check.
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// A discarded file, named or not, leaves nothing; the older file stays.
TEST_F(ReplacedFileTest, DiscardLeavesNothing) {
  for (const bool unnamed : {true, false}) {
    const std::string dir = freshDir("discard-replaced");
    saveScratch("discard-replaced/out.avi", Bytes(300, 1));
    replaceCalls().unnamedFiles = unnamed;
    ReplacedFile file;
    ASSERT_TRUE(file.create(dir + "/out.avi"));
    fill(file, Bytes(100, 2));
    file.discard();
    // After discard() the object must no longer count as holding a file to commit.
    EXPECT_FALSE(file.pending());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.avi"});
    EXPECT_EQ(readFileBytes(dir + "/out.avi"), Bytes(300, 1));
  }
}

// A directory moved away while the file is made takes nothing, and the
// file leaves nothing in it.
TEST_F(ReplacedFileTest, DirectoryMovedMeanwhileTakesNothing) {
  const std::string dir = freshDir("moving");
  const std::string moved = scratchPath("moved");
  ::rmdir(moved.c_str());
  saveScratch("moving/out.avi", Bytes(300, 1));
  ReplacedFile file;
  ASSERT_TRUE(file.create(dir + "/out.avi"));
  fill(file, Bytes(100, 2));
  // The directory is renamed after create(), so the path given there no longer leads to the
  // directory the file was made in. The commit has to notice this rather than go by the directory
  // it opened.
  ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
  std::string failure;
  EXPECT_FALSE(commitReplacedFiles({&file}, failure));
  EXPECT_NE(failure.find("was moved or removed"), std::string::npos) << failure;
  EXPECT_EQ(namesIn(moved), std::vector<std::string>{"out.avi"});
  EXPECT_EQ(readFileBytes(moved + "/out.avi"), Bytes(300, 1));
}

// Two commits of pairs into one directory at once, the first pausing after
// its first swap: the second waits for it, so the two files that stay are
// the pair of one commit.
thread_local bool tPauseAfterFirstSwap = false;
// The pause comes after the swap, while the commit is half done. The flag is thread-local and
// cleared on use, so only the thread that set it pauses, and once. The function leaves gSeam
// alone, as two threads would change it without a lock.
int pausingExchange(int dirFd, const char* from, const char* to) {
  const int result = ::renameat2(dirFd, from, dirFd, to, RENAME_EXCHANGE);
  if (tPauseAfterFirstSwap) {
    tPauseAfterFirstSwap = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return result;
}

TEST_F(ReplacedFileTest, CommitsIntoOneDirectoryTakeTurns) {
  const std::string dir = freshDir("turns");
  saveScratch("turns/out.avi", Bytes(300, 1));
  saveScratch("turns/out.png", Bytes(30, 1));
  // Both threads read this hook, so it is set before either starts.
  replaceCalls().exchange = pausingExchange;
  // The fill byte `run` marks which commit a file came from.
  const auto commitPair = [&](std::uint8_t run, bool pause) {
    ReplacedFile preview;
    ReplacedFile sheet;
    ASSERT_TRUE(preview.create(dir + "/out.avi"));
    ASSERT_TRUE(sheet.create(dir + "/out.png"));
    fill(preview, Bytes(100, run));
    fill(sheet, Bytes(10, run));
    // Set inside the thread that commits, because each thread has its own copy of the flag.
    tPauseAfterFirstSwap = pause;
    std::string failure;
    EXPECT_TRUE(commitReplacedFiles({&preview, &sheet}, failure)) << failure;
  };
  std::thread first(commitPair, std::uint8_t{2}, true);
  // The 30 ms give the first commit time to reach its 100 ms pause before the second starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::thread second(commitPair, std::uint8_t{3}, false);
  first.join();
  second.join();
  const Bytes preview = readFileBytes(dir + "/out.avi");
  ASSERT_EQ(preview.size(), 100u);
  // Either commit may end up last, so the sheet is compared with the preview found, not with a
  // fixed byte. Without the waiting, the second could swap in both its files during the pause and
  // the first then its sheet, leaving a preview of 3s beside a sheet of 2s.
  EXPECT_EQ(readFileBytes(dir + "/out.png"), Bytes(10, preview[0]));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"out.avi", "out.png"}));
}

}  // namespace

namespace {

// Pages of the file now in the page cache.
std::size_t residentPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return 0;
  const auto length = static_cast<std::size_t>(status.st_size);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((length + page - 1) / page);
  ::mincore(map, length, resident.data());
  ::munmap(map, length);
  return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A written, synced and read file of `bytes` bytes, its pages cached.
std::string cachedFile(const std::string& name, std::size_t bytes) {
  const std::string path = saveScratch(name, Bytes(bytes, 7));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::fsync(fd);
  ::close(fd);
  readFileBytes(path);
  return path;
}

}  // namespace

// The older file's cached pages are let go while the new one is written,
// and its bytes stay; a small older file is left as it is.
TEST_F(ReplacedFileTest, OlderFilesCachedPagesAreLetGo) {
  // Where the file system keeps pages whatever it is told (tmpfs), there is
  // nothing to see.
  const std::string control = cachedFile("let-go-control.bin", 1u << 20);
  const int fd = ::open(control.c_str(), O_RDONLY);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (residentPages(control) > 0) GTEST_SKIP() << "the scratch file system keeps cached pages";

  for (const std::size_t size : {std::size_t{1} << 16, std::size_t{20} << 20}) {
    SCOPED_TRACE(size);
    const std::string dir = freshDir("let-go-" + std::to_string(size));
    const std::string path = cachedFile("let-go-" + std::to_string(size) + "/out.avi", size);
    const std::size_t before = residentPages(path);
    ASSERT_GT(before, 0u);
    ReplacedFile file;
    ASSERT_TRUE(file.create(path));
    file.discard();  // waits for the letting go
    EXPECT_EQ(residentPages(path), size < (16u << 20) ? before : 0u);
    EXPECT_EQ(readFileBytes(path), Bytes(size, 7));
  }
}
