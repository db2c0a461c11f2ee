// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/commit_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace {

constexpr char kTempPrefix[] = ".kt-";
constexpr char kTempSuffix[] = ".tmp";
// The most a commit record may hold: a few names of at most NAME_MAX.
constexpr std::size_t kCommitRecordLimit = 16 << 10;
// A process that started this many seconds after a name was made is not
// the one that made it (its PID was reused): the process start time is
// known to the clock tick, the name's to the file system's precision.
constexpr time_t kStartTimeSlack = 1;

// The PID in a temporary name of ours (".kt-PID-TAG.tmp"), or 0 when the
// name is none; `tag` is the part after the PID.
pid_t tempNameOwner(const std::string& name, std::string& tag) {
  const std::size_t prefix = sizeof kTempPrefix - 1;
  const std::size_t suffix = sizeof kTempSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
    return 0;
  }
  const std::size_t dash = name.find('-', prefix);
  if (dash == std::string::npos || dash == prefix || dash + 1 >= name.size() - suffix) return 0;
  long long pid = 0;
  for (std::size_t i = prefix; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > INT_MAX / 10) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  tag = name.substr(dash + 1, name.size() - suffix - dash - 1);
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// When the process `pid` started, in seconds since the epoch; 0 when that
// cannot be read.
time_t processStart(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // Its start time in clock ticks since boot is the 22nd field, the 20th
  // after the command name's closing parenthesis.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 0; field < 19 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
  if (at == std::string::npos) return 0;
  const unsigned long long ticks = std::strtoull(line.c_str() + at + 1, nullptr, 10);
  std::ifstream system("/proc/stat");
  unsigned long long boot = 0;
  for (std::string entry; std::getline(system, entry);) {
    if (entry.compare(0, 6, "btime ") == 0) boot = std::strtoull(entry.c_str() + 6, nullptr, 10);
  }
  const long tick = ::sysconf(_SC_CLK_TCK);
  if (boot == 0 || tick <= 0) return 0;
  return static_cast<time_t>(boot + ticks / static_cast<unsigned long long>(tick));
}

// Whether the process that made a name at `made` is gone: there is no
// process `pid`, or the one there started after the name was made.
bool ownerGone(pid_t pid, time_t made) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const time_t started = processStart(pid);
  return started != 0 && started > made + kStartTimeSlack;
}

std::vector<RecordedFile> readCommitRecord(int dirFd, const std::string& name) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes(kCommitRecordLimit, '\0');
  const ssize_t got = ::read(fd, &bytes[0], bytes.size());
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return parseCommitRecord(bytes);
}

ino_t inodeAt(int dirFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? status.st_ino : 0;
}


// Finishes the commit a killed run recorded, where some of its files took
// their names and others did not: those swap in too. A line says so.
void finishRecordedCommit(int dirFd, const std::string& record, std::vector<std::string>& notes) {
  const std::vector<RecordedFile> files = readCommitRecord(dirFd, record);
  std::size_t placed = 0;
  std::size_t waiting = 0;
  std::string names;
  for (const RecordedFile& file : files) {
    if (file.inode != 0 && inodeAt(dirFd, file.finalName) == file.inode) ++placed;
    if (file.inode != 0 && inodeAt(dirFd, file.temporaryName) == file.inode) ++waiting;
    names += (names.empty() ? "" : " and ") + file.finalName;
  }
  if (placed == 0 || waiting == 0) return;
  std::string failure;
  for (const RecordedFile& file : files) {
    if (inodeAt(dirFd, file.temporaryName) != file.inode) continue;
    const char* from = file.temporaryName.c_str();
    const char* to = file.finalName.c_str();
    if (::renameat2(dirFd, from, dirFd, to, RENAME_EXCHANGE) == 0) continue;
    const int error = errno;
    if ((error == ENOENT || cannotExchange(error)) && ::renameat(dirFd, from, dirFd, to) == 0) continue;
    failure = file.finalName + " stays the older file (" + std::strerror(errno) + ")";
  }
  notes.push_back("An earlier run was killed while it replaced " + names + "; " +
                  (failure.empty() ? std::string("its commit is finished now") : failure) + ".");
}

}  // namespace

bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

std::string temporaryName(const std::string& tag) {
  return kTempPrefix + std::to_string(::getpid()) + "-" + tag + kTempSuffix;
}

std::string commitRecordBytes(const std::vector<RecordedFile>& files) {
  std::string bytes;
  for (const RecordedFile& file : files) {
    bytes += std::to_string(file.inode) + '\0' + file.temporaryName + '\0' + file.finalName + '\0';
  }
  return bytes;
}

std::vector<RecordedFile> parseCommitRecord(const std::string& bytes) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    // A record cut short ends with a field that is not whole.
    if (end == std::string::npos) break;
    fields.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  std::vector<RecordedFile> files;
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
    files.push_back({static_cast<ino_t>(std::strtoull(fields[i].c_str(), nullptr, 10)), fields[i + 1], fields[i + 2]});
  }
  return files;
}

std::vector<std::string> clearKilledCommits(int dirFd) {
  std::vector<std::string> notes;
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return notes;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return notes;
  }
  std::map<pid_t, std::vector<std::string>> byOwner;
  while (const dirent* entry = ::readdir(dir)) {
    std::string tag;
    const pid_t owner = tempNameOwner(entry->d_name, tag);
    if (owner != 0) byOwner[owner].push_back(entry->d_name);
  }
  ::closedir(dir);
  if (byOwner.empty()) return notes;
  // Two runs that sweep at once take turns, as commits do, so that a half
  // done commit is finished once.
  const int lockFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  const bool locked = lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0;
  const std::string recordTag = kCommitRecordTag;
  for (const auto& [owner, names] : byOwner) {
    time_t made = 0;
    std::string record;
    for (const std::string& name : names) {
      struct stat status {};
      if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
      if (made == 0 || status.st_ctim.tv_sec < made) made = status.st_ctim.tv_sec;
      std::string tag;
      tempNameOwner(name, tag);
      if (tag == recordTag) record = name;
    }
    if (made == 0 || !ownerGone(owner, made)) continue;
    if (!record.empty()) finishRecordedCommit(dirFd, record, notes);
    for (const std::string& name : names) ::unlinkat(dirFd, name.c_str(), 0);
  }
  if (locked) ::flock(lockFd, LOCK_UN);
  if (lockFd >= 0) ::close(lockFd);
  return notes;
}

