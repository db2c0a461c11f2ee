#include "writer/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "source/input_file.h"

namespace {

// Mode of a new preview before the umask, as for any new file.
constexpr mode_t kNewFileMode = 0666;
// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;

// The pending temporary file, kept in plain storage so that a signal handler
// may remove it.
struct PendingOutput {
  char tempPath[PATH_MAX + 64] = {};
  volatile sig_atomic_t pending = 0;
  std::string finalPath;
};

PendingOutput gPending;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isFile(int fd, const struct stat& target) {
  struct stat status {};
  return fd >= 0 && ::fstat(fd, &status) == 0 && sameFile(status, target);
}

// Standard output on /dev/null and a preview into /dev/null lose nothing.
bool isNullDevice(const struct stat& status) {
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && sameFile(status, null);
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

// The name an existing regular file is replaced under: the file a symbolic
// link leads to, so that the link stays.
std::string replacedName(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Creates a fresh temporary file beside `finalPath`: exclusively, never
// through a link. Returns its descriptor, or -1 with errno set.
int createTemp(const std::string& finalPath) {
  const std::string stem = directoryOf(finalPath) + "/." + baseNameOf(finalPath) + ".";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string name = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
    if (name.size() >= sizeof gPending.tempPath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(gPending.tempPath, name.c_str(), name.size() + 1);
    gPending.pending = 1;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) return fd;
    gPending.pending = 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool refuseCreate(const std::string& path) {
  std::printf("Create output file %s failed. Check your thingie.\n", path.c_str());
  return false;
}

void closeOutput() {
  FileHandles& handles = fileHandles();
  if (handles.output >= 0) ::close(handles.output);
  handles.output = -1;
}

extern "C" void removeOnSignal(int) {
  if (gPending.pending != 0) ::unlink(gPending.tempPath);
  ::_exit(1);
}

}  // namespace

bool openOutput(const std::string& path) {
  discardOutput();
  FileHandles& handles = fileHandles();
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && isFile(handles.input, status)) {
    std::printf("Output file %s is the input file; refusing to overwrite it.\n", path.c_str());
    return false;
  }
  if (exists && isFile(STDOUT_FILENO, status) && !isNullDevice(status)) {
    std::printf("Output file %s is the standard output; refusing to write the preview into the report.\n",
                path.c_str());
    return false;
  }
  if (exists && S_ISDIR(status.st_mode)) return refuseCreate(path);
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a FIFO: written in place. Read-write, so that opening a
    // FIFO without a reader does not wait for one; its positioned writes
    // then fail.
    handles.output = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return handles.output >= 0 || refuseCreate(path);
  }
  // A file we could not have written to is not replaced either.
  if (exists && ::access(path.c_str(), W_OK) != 0) return refuseCreate(path);
  gPending.finalPath = exists ? replacedName(path) : path;
  handles.output = createTemp(gPending.finalPath);
  if (handles.output < 0) return refuseCreate(path);
  return true;
}

bool commitOutput(std::string& failure) {
  FileHandles& handles = fileHandles();
  const int fd = handles.output;
  handles.output = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    failure = std::strerror(errno);
    discardOutput();
    return false;
  }
  if (gPending.pending == 0) return true;
  // The file being replaced goes first: renaming onto an existing file makes
  // some file systems (ext4) write the whole new file out at once, which
  // costs a second per gigabyte. Between the two steps the name is briefly
  // absent; the complete preview is already in the temporary file.
  if (::unlink(gPending.finalPath.c_str()) != 0 && errno != ENOENT) {
    failure = std::strerror(errno);
    discardOutput();
    return false;
  }
  if (::rename(gPending.tempPath, gPending.finalPath.c_str()) != 0) {
    // The old file is gone already: the finished preview is kept under its
    // temporary name rather than lose both.
    failure = std::string(std::strerror(errno)) + "; the preview is kept as " + gPending.tempPath;
    gPending.pending = 0;
    return false;
  }
  gPending.pending = 0;
  return true;
}

void discardOutput() {
  closeOutput();
  if (gPending.pending != 0) ::unlink(gPending.tempPath);
  gPending.pending = 0;
}

void removeOutputOnExit() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(discardOutput);
  struct sigaction action {};
  action.sa_handler = removeOnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
