// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/replaced_file.h"

#include "writer/commit_leftovers.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// Mode of a new file before the umask, as for any new file.
constexpr mode_t kNewFileMode = 0666;
// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;
// Temporary names (writer/commit_leftovers.h) are short, whatever the
// length of the path.
constexpr std::size_t kTempNameCapacity = 48;
// An older file's cached pages are let go of only from this size on: fewer
// are not worth a thread.
constexpr off_t kLetGoFrom = 16 << 20;
// Files that may hold a temporary name at once: the preview and its sheet.
constexpr int kNameSlots = 4;

// The temporary names in plain storage, so that a signal handler may remove
// them: process-wide, as the handler can reach none of the objects a run
// owns, and can safely read nothing but such plain slots. A slot is claimed, then filled, then named: the handler and other
// threads only read a named slot's name. The atomics are lock-free, as a
// signal handler needs.
constexpr int kSlotFree = 0;
constexpr int kSlotClaimed = 1;
constexpr int kSlotNamed = 2;
struct NameSlot {
  std::atomic<int> state{kSlotFree};
  int dirFd = -1;
  char name[kTempNameCapacity] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");
NameSlot gNames[kNameSlots];

int takeSlot(int dirFd, const std::string& name) {
  if (name.size() >= kTempNameCapacity) return -1;
  for (int i = 0; i < kNameSlots; ++i) {
    int expected = kSlotFree;
    if (!gNames[i].state.compare_exchange_strong(expected, kSlotClaimed)) continue;
    gNames[i].dirFd = dirFd;
    std::memcpy(gNames[i].name, name.c_str(), name.size() + 1);
    gNames[i].state.store(kSlotNamed, std::memory_order_release);
    return i;
  }
  return -1;
}

void freeSlot(int slot) {
  if (slot >= 0) gNames[slot].state.store(kSlotFree, std::memory_order_release);
}

std::string tempName(int attempt) { return temporaryName(std::to_string(attempt)); }

// Whether the directory lets no name go: append-only (chattr +a).
bool appendOnlyDirectory(int dirFd) {
  int flags = 0;
  return ::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Whether the regular file at `name` may not be renamed or removed
// (chattr +i or +a).
bool fixedFile(int dirFd, const std::string& name) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  int flags = 0;
  const bool fixed = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                     ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  ::close(fd);
  return fixed;
}

// Closes a file that took its name: a write error that shows only at the
// close fails the commit.
bool closeNamed(int& fd, std::string& failure) {
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) {
    failure = std::strerror(errno);
    return false;
  }
  return true;
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name an existing file is replaced under: the file a symbolic link
// leads to, so that the link stays.
std::string replacedName(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

int exchangeNames(int dirFd, const char* from, const char* to) {
  return ::renameat2(dirFd, from, dirFd, to, RENAME_EXCHANGE);
}

int renameName(int dirFd, const char* from, const char* to) { return ::renameat(dirFd, from, dirFd, to); }

// Errors that say the directory cannot hold unnamed files.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

void releaseInBackground(int fd);

}  // namespace

ReplaceCalls& replaceCalls() {
  static ReplaceCalls calls{exchangeNames, renameName, true};
  return calls;
}

ReplacedFile::~ReplacedFile() { discard(); }

bool ReplacedFile::create(const std::string& path) {
  discard();
  path_ = path;
  const std::string target = replacedName(path);
  directory_ = directoryOf(target);
  finalName_ = baseNameOf(target);
  if (finalName_.empty()) {
    errno = EISDIR;
    return false;
  }
  if (finalName_.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  dirFd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0 && errno == EACCES) dirFd_ = ::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return false;
  notes_ = clearKilledCommits(dirFd_);
  appendOnly_ = appendOnlyDirectory(dirFd_);
  struct stat older {};
  const bool olderThere = ::fstatat(dirFd_, finalName_.c_str(), &older, AT_SYMLINK_NOFOLLOW) == 0;
  // Nothing in an append-only directory can be replaced, nor an immutable
  // or append-only file anywhere: said now, not at the end of the run.
  if (olderThere && (appendOnly_ || fixedFile(dirFd_, finalName_))) {
    discard();
    errno = EPERM;
    return false;
  }
  if (replaceCalls().unnamedFiles || appendOnly_) {
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (fd_ >= 0) {
      letGoOfOlderPages();
      return true;
    }
    if (!noUnnamedFiles(errno) || appendOnly_) {
      // In an append-only directory a temporary name could not go again.
      const int error = appendOnly_ && noUnnamedFiles(errno) ? EPERM : errno;
      discard();
      errno = error;
      return false;
    }
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string name = tempName(attempt);
    slot_ = takeSlot(dirFd_, name);
    fd_ = ::openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd_ >= 0) {
      tempName_ = name;
      letGoOfOlderPages();
      return true;
    }
    const int error = errno;
    freeSlot(slot_);
    slot_ = -1;
    if (error != EEXIST) {
      discard();
      errno = error;
      return false;
    }
  }
  discard();
  errno = EEXIST;
  return false;
}

void ReplacedFile::discard() {
  awaitLetGo();
  if (!tempName_.empty() && placed_ == Placed::No && dirFd_ >= 0) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  forgetName();
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
  fd_ = -1;
  dirFd_ = -1;
  placed_ = Placed::No;
  appendOnly_ = false;
  newInode_ = 0;
}

// The older regular file at the name, if large: its clean cached pages are
// dropped (POSIX_FADV_DONTNEED) on a thread, its dirty ones written out
// first by the system. A hint: where it cannot be given, nothing changes.
void ReplacedFile::letGoOfOlderPages() {
  const int older = ::openat(dirFd_, finalName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (older < 0) return;
  struct stat status {};
  if (::fstat(older, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < kLetGoFrom) {
    ::close(older);
    return;
  }
  try {
    lettingGo_ = std::thread([older] {
      ::posix_fadvise(older, 0, 0, POSIX_FADV_DONTNEED);
      ::close(older);
    });
  } catch (const std::system_error&) {
    ::close(older);
  }
}

// Waits for the letting go: its descriptor must be closed before the older
// file is removed, so that the last reference is the one meant to be last.
void ReplacedFile::awaitLetGo() {
  if (lettingGo_.joinable()) lettingGo_.join();
}

void ReplacedFile::forgetName() {
  freeSlot(slot_);
  slot_ = -1;
  tempName_.clear();
}

// Gives an unnamed file its temporary name (through /proc, or by
// descriptor where the process may), then closes it: a write error that
// shows only at the close fails the commit.
bool ReplacedFile::name(std::string& failure) {
  struct stat status {};
  if (::fstat(fd_, &status) == 0) newInode_ = status.st_ino;
  // Named by place, under its own name alone.
  if (appendOnly_) return true;
  if (tempName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kTempNameAttempts && tempName_.empty(); ++attempt) {
      const std::string candidate = tempName(attempt);
      slot_ = takeSlot(dirFd_, candidate);
      int linked = ::linkat(AT_FDCWD, self.c_str(), dirFd_, candidate.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", dirFd_, candidate.c_str(), AT_EMPTY_PATH);
      if (linked == 0) {
        tempName_ = candidate;
        break;
      }
      const int error = errno;
      freeSlot(slot_);
      slot_ = -1;
      if (error != EEXIST) {
        failure = std::strerror(error);
        return false;
      }
    }
    if (tempName_.empty()) {
      failure = std::strerror(EEXIST);
      return false;
    }
  }
  return closeNamed(fd_, failure);
}

// Swaps the file in; where nothing is at the name, or the file system cannot
// swap, renames it there. A directory that was moved or removed while the
// file was made takes nothing.
bool ReplacedFile::place(std::string& failure) {
  if (appendOnly_) return link(failure);
  struct stat now {};
  struct stat opened {};
  if (::stat(directory_.c_str(), &now) != 0 || ::fstat(dirFd_, &opened) != 0 || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino) {
    failure = "its directory " + directory_ + " was moved or removed meanwhile";
    return false;
  }
  // Only a regular file, a link that leads nowhere, or nothing is replaced:
  // a swap would as readily put a directory under the temporary name.
  struct stat there {};
  if (::fstatat(dirFd_, finalName_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode) &&
      !S_ISLNK(there.st_mode)) {
    failure = finalName_ + " is not a regular file";
    return false;
  }
  const ReplaceCalls& calls = replaceCalls();
  if (calls.exchange(dirFd_, tempName_.c_str(), finalName_.c_str()) == 0) {
    placed_ = Placed::Exchanged;
    return true;
  }
  const int error = errno;
  if (error != ENOENT && !cannotExchange(error)) {
    failure = std::strerror(error);
    return false;
  }
  if (calls.rename(dirFd_, tempName_.c_str(), finalName_.c_str()) != 0) {
    failure = std::strerror(errno);
    return false;
  }
  placed_ = Placed::Renamed;
  // The name was free: putting things back means removing it again.
  if (error != ENOENT) renamedOverOlder_ = true;
  freeSlot(slot_);
  slot_ = -1;
  return true;
}

// In an append-only directory: the unnamed file takes its own name, which
// was free when it was made, then is closed.
bool ReplacedFile::link(std::string& failure) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int linked = ::linkat(AT_FDCWD, self.c_str(), dirFd_, finalName_.c_str(), AT_SYMLINK_FOLLOW);
  if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", dirFd_, finalName_.c_str(), AT_EMPTY_PATH);
  if (linked != 0) {
    failure = std::strerror(errno);
    return false;
  }
  placed_ = Placed::Linked;
  return closeNamed(fd_, failure);
}

// Puts back what place did: the older file returns to its name.
void ReplacedFile::unplace() {
  const ReplaceCalls& calls = replaceCalls();
  if (placed_ == Placed::Exchanged) {
    if (calls.exchange(dirFd_, tempName_.c_str(), finalName_.c_str()) == 0) placed_ = Placed::No;
  } else if (placed_ == Placed::Renamed && !renamedOverOlder_) {
    ::unlinkat(dirFd_, finalName_.c_str(), 0);
    tempName_.clear();
    placed_ = Placed::No;
  }
}

// After every file took its name: the older file, now under the temporary
// name, is removed. Its name goes at once; freeing its blocks and cached
// pages (most of a second for a gigabyte) is left to a child process that
// holds the last reference, so that replacing a file costs the run no more
// than writing a new one.
void ReplacedFile::settle() {
  awaitLetGo();
  if (placed_ == Placed::Exchanged) {
    const int older = ::openat(dirFd_, tempName_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
    if (older >= 0) releaseInBackground(older);
  }
  forgetName();
  placed_ = Placed::No;
  renamedOverOlder_ = false;
  discard();
}

namespace {

// Closes `fd` so that the last reference to its file is dropped by a child
// process: the child waits until this process has closed its own copy (the
// pipe's end), then closes its copy and ends. Without a child the close
// here is the last one.
void releaseInBackground(int fd) {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe after fork in a process with threads; the
    // console is let go at once, so that no reader waits for this child.
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::close(gate[1]);
    char byte = 0;
    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
    ::_exit(0);
  }
  ::close(fd);
  ::close(gate[0]);
  ::close(gate[1]);
}

}  // namespace

namespace {

struct CommitRecord {
  int dirFd = -1;
  int slot = -1;
  std::string name;
};

void removeCommitRecord(const CommitRecord& record) {
  if (record.dirFd < 0) return;
  ::unlinkat(record.dirFd, record.name.c_str(), 0);
  freeSlot(record.slot);
}

// Writes the record of a commit in the directory `dirFd`; one that cannot
// be written leaves the commit as it would be without.
CommitRecord writeCommitRecord(int dirFd, const std::string& bytes) {
  const std::string name = temporaryName(kCommitRecordTag);
  const int slot = takeSlot(dirFd, name);
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    freeSlot(slot);
    return CommitRecord{};
  }
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const CommitRecord record{dirFd, slot, name};
  if (::close(fd) != 0 || !written) {
    removeCommitRecord(record);
    return CommitRecord{};
  }
  return record;
}

bool sameDirectory(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

bool commitReplacedFiles(const std::vector<ReplacedFile*>& files, std::string& failure,
                         volatile sig_atomic_t* committed, std::string* failedPath) {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  // Two runs into one directory take turns for their whole commit.
  const int lockFd = files.empty() ? -1 : ::fcntl(files.front()->dirFd_, F_DUPFD_CLOEXEC, 0);
  const bool locked = lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0;

  bool ok = true;
  for (ReplacedFile* file : files) {
    if (!file->name(failure)) {
      ok = false;
      if (failedPath != nullptr) *failedPath = file->path_;
      break;
    }
  }
  // A pair, whose swaps a kill could split, is recorded first, so that the
  // next run can finish it. Files in different directories (by links) and
  // those never given a temporary name are not recorded.
  CommitRecord record;
  if (ok && files.size() > 1) {
    std::vector<RecordedFile> recorded;
    for (const ReplacedFile* file : files) {
      if (file->tempName_.empty() || file->newInode_ == 0 || !sameDirectory(file->dirFd_, files.front()->dirFd_)) {
        recorded.clear();
        break;
      }
      recorded.push_back({file->newInode_, file->tempName_, file->finalName_});
    }
    if (!recorded.empty()) record = writeCommitRecord(files.front()->dirFd_, commitRecordBytes(recorded));
  }
  std::size_t placed = 0;
  for (; ok && placed < files.size(); ++placed) {
    if (!files[placed]->place(failure)) {
      ok = false;
      if (failedPath != nullptr) *failedPath = files[placed]->path_;
    }
  }
  if (!ok) {
    while (placed > 0) files[--placed]->unplace();
  }
  removeCommitRecord(record);
  for (ReplacedFile* file : files) {
    if (ok) {
      file->settle();
    } else {
      file->discard();
    }
  }
  if (ok && committed != nullptr) *committed = 1;
  if (locked) ::flock(lockFd, LOCK_UN);
  if (lockFd >= 0) ::close(lockFd);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

void removeReplacedFileNames() {
  for (NameSlot& slot : gNames) {
    if (slot.state.load(std::memory_order_acquire) == kSlotNamed) ::unlinkat(slot.dirFd, slot.name, 0);
  }
}
