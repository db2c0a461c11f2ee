// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "writer/replace_consent.h"
#include "writer/replaced_file.h"

namespace {

// Whether the latest commit went through: read by the signal handler and
// the exit hook, which can reach no output object, so process-wide.
volatile sig_atomic_t gCommitted = 0;

// An inode number is unique only within its device, so both must match; hard links to one file
// then compare equal.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A descriptor that is negative or closed matches nothing, so an absent input never causes a
// refusal.
bool isFile(int fd, const struct stat& target) {
  struct stat status {};
  return fd >= 0 && ::fstat(fd, &status) == 0 && sameFile(status, target);
}

// Equal strings match even when no file is there yet. Different ones match only if both exist and
// lead, through links too, to one file.
bool samePath(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return a == b || (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && sameFile(first, second));
}

// Standard output on /dev/null and a preview into /dev/null lose nothing.
bool isNullDevice(const struct stat& status) {
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && sameFile(status, null);
}

// The last string names the values for the %s places, in their order.
constexpr ReportLine kOutputUncreated{"output_uncreated", ReportTopic::Refusal,
                                      "Create output file %s failed. Check your thingie.\nCause: %s.\n", "path cause"};
constexpr ReportLine kOlderSheetStays{"older_sheet_stays", ReportTopic::Note, "The older contact sheet %s stays: %s.\n",
                                      "path cause"};
constexpr ReportLine kEarlierRunLeft{"earlier_run_left", ReportTopic::Note, "%s\n", "text"};
constexpr ReportLine kOutputIsInput{"output_is_input", ReportTopic::Refusal,
                                    "Output file %s is the input file; refusing to overwrite it.\n", "path"};
constexpr ReportLine kOutputIsStdout{
    "output_is_stdout", ReportTopic::Refusal,
    "Output file %s is the standard output; refusing to write the preview into the report.\n", "path"};
constexpr ReportLine kOutputIsFifo{"output_is_fifo", ReportTopic::Refusal,
                                   "Output file %s is a FIFO; the preview needs a file it can seek in.\n", "path"};

// Returns false so that a caller can tell the cause and refuse in one statement. `error` is passed
// by value, before the report can change errno.
bool refuseCreate(const std::string& path, int error, Report& report) {
  report.tell(kOutputUncreated, {path, std::strerror(error)});
  return false;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t wrote = ::write(fd, bytes, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      // A write that takes nothing sets no errno, so one is given here for stageSheet to turn into
      // its message.
      errno = ENOSPC;
      return false;
    }
    bytes += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// What making a file found of an earlier run killed in its commit.
void tellNotes(ReplacedFile& file, Report& report) {
  for (const std::string& note : file.takeNotes()) report.tell(kEarlierRunLeft, {note});
}

extern "C" void removeOnSignal(int) {
  // The names go only while nothing is committed; after that they are the finished outputs.
  // `_exit` skips the exit hooks and destructors, which must not run inside a handler.
  if (gCommitted == 0) removeReplacedFileNames();
  ::_exit(gCommitted != 0 ? 0 : 1);
}

// An exit that leaves an output object undestroyed leaves no name either.
void removeNamesOnExit() {
  if (gCommitted == 0) removeReplacedFileNames();
}

}  // namespace

PreviewOutput::~PreviewOutput() { discard(); }

void PreviewOutput::removeDroppedSheet() {
  if (droppedSheet_.empty()) return;
  const std::string path = droppedSheet_;
  // Cleared before any of the returns below, so that the removal is tried once only.
  droppedSheet_.clear();
  struct stat status {};
  // lstat looks at the name itself: a symbolic link counts as not regular and stays, with a line
  // saying so.
  if (::lstat(path.c_str(), &status) != 0) return;
  for (const std::string& kept : droppedKeep_) {
    if (samePath(path, kept)) return;
  }
  if (!S_ISREG(status.st_mode) || ::unlink(path.c_str()) != 0) {
    // For a regular file the condition went on to unlink, so errno is unlink's; for any other kind
    // unlink was not called and errno would mean nothing.
    report_.tell(kOlderSheetStays, {path, S_ISREG(status.st_mode) ? std::strerror(errno) : "it is not a regular file"});
  }
}

// Starts from a clean state: outputs still open are discarded and the commit flag is reset, so
// that a signal from here on removes names again. The refusals come before anything is created,
// and the question to the user comes last among them, so that nobody is asked about a path that
// would be refused anyway.
bool PreviewOutput::open(const std::string& path, int inputFd) {
  discard();
  gCommitted = 0;
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && isFile(inputFd, status)) {
    report_.tell(kOutputIsInput, {path});
    return false;
  }
  // With the report sent to a file, a preview of the same name would overwrite it. /dev/null is
  // let through, as both may go there.
  if (exists && isFile(STDOUT_FILENO, status) && !isNullDevice(status)) {
    report_.tell(kOutputIsStdout, {path});
    return false;
  }
  if (exists && S_ISDIR(status.st_mode)) return refuseCreate(path, EISDIR, report_);
  if (exists && S_ISFIFO(status.st_mode)) {
    report_.tell(kOutputIsFifo, {path});
    return false;
  }
  if (exists && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
    // A device: written in place.
    device_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (device_ < 0) return refuseCreate(path, errno, report_);
    return true;
  }
  // A socket is neither a file to replace nor one to write into.
  if (exists && !S_ISREG(status.st_mode)) return refuseCreate(path, ENXIO, report_);
  // A file we could not have written to is not replaced either.
  if (exists && ::access(path.c_str(), W_OK) != 0) return refuseCreate(path, errno, report_);
  // Asked once a run: the early check asks, the copy's own opening does not.
  if (exists && consentedPath_ != path) {
    if (!consentToReplace(path, report_)) return false;
    // discard leaves this set, so the consent given in check still holds in the later open of the
    // same path. Another path is asked about anew.
    consentedPath_ = path;
  }
  const bool created = preview_.create(path);
  // Saved before the notes are told, since reporting may change errno. The notes are told even
  // when the creation failed.
  const int error = errno;
  tellNotes(preview_, report_);
  if (!created) return refuseCreate(path, error, report_);
  return true;
}

bool PreviewOutput::check(const std::string& path, int inputFd) {
  const bool usable = open(path, inputFd);
  discard();
  return usable;
}

int PreviewOutput::descriptor() const { return device_ >= 0 ? device_ : preview_.fd(); }

bool PreviewOutput::stageSheet(const std::string& path, const std::vector<std::uint8_t>& bytes,
                const std::vector<std::string>& keep, std::string& failure) {
  for (const std::string& kept : keep) {
    if (samePath(path, kept)) {
      failure = "it would replace " + kept;
      return false;
    }
  }
  struct stat there {};
  // A path where nothing exists passes, as does a link to a regular file; a device, directory or
  // FIFO does not.
  if (::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    failure = "it is not a regular file";
    return false;
  }
  const bool created = sheet_.create(path);
  const int error = errno;
  tellNotes(sheet_, report_);
  if (!created || !writeAll(sheet_.fd(), bytes.data(), bytes.size())) {
    // Two sources of the cause: the saved error if the file was not created, else the errno that
    // writeAll left.
    failure = std::strerror(created ? errno : error);
    sheet_.discard();
    return false;
  }
  // A new sheet for the path replaces the older one at the commit. Were the drop still pending,
  // removeDroppedSheet would then delete the new sheet.
  if (samePath(droppedSheet_, path)) droppedSheet_.clear();
  return true;
}

void PreviewOutput::dropOlderSheet(const std::string& path, const std::vector<std::string>& keep) {
  droppedSheet_ = path;
  droppedKeep_ = keep;
}

bool PreviewOutput::commit(std::string& failure, std::string* failedPath) {
  if (device_ >= 0) {
    const int device = device_;
    // Given up before the close, so that the discard on failure does not close the same number
    // twice.
    device_ = -1;
    if (::close(device) != 0) {
      failure = std::strerror(errno);
      discard();
      return false;
    }
  }
  // Only files that are pending take part: a preview written to a device adds none, and the sheet
  // is there only if it was staged. Both go in one call so that they take their names together.
  std::vector<ReplacedFile*> files;
  if (preview_.pending()) files.push_back(&preview_);
  if (sheet_.pending()) files.push_back(&sheet_);
  if (!commitReplacedFiles(files, failure, &gCommitted, failedPath)) {
    discard();
    return false;
  }
  // Only after the commit went through: a failed run must leave the older sheet with the older
  // preview.
  removeDroppedSheet();
  return true;
}

// May be called at any time and repeatedly; open, check, failed commits and the destructor all use
// it. It also forgets a pending drop, so dropOlderSheet has to come after open.
void PreviewOutput::discard() {
  if (device_ >= 0) ::close(device_);
  device_ = -1;
  preview_.discard();
  sheet_.discard();
  droppedSheet_.clear();
}

void removeOutputOnExit() {
  static bool installed = false;
  // A second call must not register the exit hook again.
  if (installed) return;
  installed = true;
  std::atexit(removeNamesOnExit);
  struct sigaction action {};
  action.sa_handler = removeOnSignal;
  sigemptyset(&action.sa_mask);
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
    sigaddset(&handled, signal);
  }
  // A signal that came while the process started, held back by the mask it
  // was started with, is handled from here on like any later one.
  ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}
