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

ReplacedFile gPreview;
ReplacedFile gSheet;
// A device written directly, not replaced.
int gDevice = -1;
// The older sheet to remove at the commit, when one was asked for and none
// made.
std::string gDroppedSheet;
std::vector<std::string> gDroppedKeep;
volatile sig_atomic_t gCommitted = 0;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isFile(int fd, const struct stat& target) {
  struct stat status {};
  return fd >= 0 && ::fstat(fd, &status) == 0 && sameFile(status, target);
}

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
      errno = ENOSPC;
      return false;
    }
    bytes += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

void removeDroppedSheet(Report& report) {
  if (gDroppedSheet.empty()) return;
  const std::string path = gDroppedSheet;
  gDroppedSheet.clear();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  for (const std::string& kept : gDroppedKeep) {
    if (samePath(path, kept)) return;
  }
  if (!S_ISREG(status.st_mode) || ::unlink(path.c_str()) != 0) {
    report.tell(kOlderSheetStays, {path, S_ISREG(status.st_mode) ? std::strerror(errno) : "it is not a regular file"});
  }
}

// What making a file found of an earlier run killed in its commit.
// The output the user agreed to replace this run.
std::string gConsentedPath;

void tellNotes(ReplacedFile& file, Report& report) {
  for (const std::string& note : file.takeNotes()) report.tell(kEarlierRunLeft, {note});
}

extern "C" void removeOnSignal(int) {
  if (gCommitted == 0) removeReplacedFileNames();
  ::_exit(gCommitted != 0 ? 0 : 1);
}

}  // namespace

bool openOutput(const std::string& path, int inputFd, Report& report) {
  discardOutput();
  gCommitted = 0;
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && isFile(inputFd, status)) {
    report.tell(kOutputIsInput, {path});
    return false;
  }
  if (exists && isFile(STDOUT_FILENO, status) && !isNullDevice(status)) {
    report.tell(kOutputIsStdout, {path});
    return false;
  }
  if (exists && S_ISDIR(status.st_mode)) return refuseCreate(path, EISDIR, report);
  if (exists && S_ISFIFO(status.st_mode)) {
    report.tell(kOutputIsFifo, {path});
    return false;
  }
  if (exists && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
    // A device: written in place.
    gDevice = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (gDevice < 0) return refuseCreate(path, errno, report);
    return true;
  }
  // A socket is neither a file to replace nor one to write into.
  if (exists && !S_ISREG(status.st_mode)) return refuseCreate(path, ENXIO, report);
  // A file we could not have written to is not replaced either.
  if (exists && ::access(path.c_str(), W_OK) != 0) return refuseCreate(path, errno, report);
  // Asked once a run: the early check asks, the copy's own opening does not.
  if (exists && gConsentedPath != path) {
    if (!consentToReplace(path, report)) return false;
    gConsentedPath = path;
  }
  const bool created = gPreview.create(path);
  const int error = errno;
  tellNotes(gPreview, report);
  if (!created) return refuseCreate(path, error, report);
  return true;
}

bool checkOutput(const std::string& path, int inputFd, Report& report) {
  const bool usable = openOutput(path, inputFd, report);
  discardOutput();
  return usable;
}

int previewDescriptor() { return gDevice >= 0 ? gDevice : gPreview.fd(); }

bool stageSheet(const std::string& path, const std::vector<std::uint8_t>& bytes,
                const std::vector<std::string>& keep, std::string& failure, Report& report) {
  for (const std::string& kept : keep) {
    if (samePath(path, kept)) {
      failure = "it would replace " + kept;
      return false;
    }
  }
  struct stat there {};
  if (::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    failure = "it is not a regular file";
    return false;
  }
  const bool created = gSheet.create(path);
  const int error = errno;
  tellNotes(gSheet, report);
  if (!created || !writeAll(gSheet.fd(), bytes.data(), bytes.size())) {
    failure = std::strerror(created ? errno : error);
    gSheet.discard();
    return false;
  }
  if (samePath(gDroppedSheet, path)) gDroppedSheet.clear();
  return true;
}

void dropOlderSheet(const std::string& path, const std::vector<std::string>& keep) {
  gDroppedSheet = path;
  gDroppedKeep = keep;
}

bool commitOutput(Report& report, std::string& failure, std::string* failedPath) {
  if (gDevice >= 0) {
    const int device = gDevice;
    gDevice = -1;
    if (::close(device) != 0) {
      failure = std::strerror(errno);
      discardOutput();
      return false;
    }
  }
  std::vector<ReplacedFile*> files;
  if (gPreview.pending()) files.push_back(&gPreview);
  if (gSheet.pending()) files.push_back(&gSheet);
  if (!commitReplacedFiles(files, failure, &gCommitted, failedPath)) {
    discardOutput();
    return false;
  }
  removeDroppedSheet(report);
  return true;
}

void discardOutput() {
  if (gDevice >= 0) ::close(gDevice);
  gDevice = -1;
  gPreview.discard();
  gSheet.discard();
  gDroppedSheet.clear();
}

void removeOutputOnExit() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(discardOutput);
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
