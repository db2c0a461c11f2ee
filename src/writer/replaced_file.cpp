// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/replaced_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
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
// Temporary names: short, whatever the length of the path.
constexpr char kTempPrefix[] = ".kt-";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTempNameCapacity = 48;
// An older file's cached pages are let go of only from this size on: fewer
// are not worth a thread.
constexpr off_t kLetGoFrom = 16 << 20;
// Files that may hold a temporary name at once: the preview and its sheet.
constexpr int kNameSlots = 4;

// The temporary names in plain storage, so that a signal handler may remove
// them. A slot is claimed, then filled, then named: the handler and other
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

std::string tempName(int attempt) {
  return kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(attempt) + kTempSuffix;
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

// Errors that say the file system (or the kernel) cannot exchange names.
bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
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
  if (replaceCalls().unnamedFiles) {
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (fd_ >= 0) {
      letGoOfOlderPages();
      return true;
    }
    if (!noUnnamedFiles(errno)) {
      const int error = errno;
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
  const int closing = fd_;
  fd_ = -1;
  if (::close(closing) != 0) {
    failure = std::strerror(errno);
    return false;
  }
  return true;
}

// Swaps the file in; where nothing is at the name, or the file system cannot
// swap, renames it there. A directory that was moved or removed while the
// file was made takes nothing.
bool ReplacedFile::place(std::string& failure) {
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

bool commitReplacedFiles(const std::vector<ReplacedFile*>& files, std::string& failure,
                         volatile sig_atomic_t* committed) {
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
      break;
    }
  }
  std::size_t placed = 0;
  for (; ok && placed < files.size(); ++placed) {
    if (!files[placed]->place(failure)) ok = false;
  }
  if (!ok) {
    while (placed > 0) files[--placed]->unplace();
  }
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
