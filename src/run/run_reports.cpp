// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/run_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/report_text.h"

namespace {

// Routes the run's events to the console, a running summary of the copy's counters and, when a
// report path is given, the JSON report. The constructor installs the chain by reference to its
// own members, so the RunReports object must outlive the telling. pathRefused() can empty the
// path, after which finish() writes nothing. tellKept() reads totals the summary gathered from
// earlier events, so it belongs after the copy.
constexpr char kReportSwitch[] = "-j";
constexpr char kStandardOutput[] = "-";
// The arguments before the switches: the program, the input, the output.
constexpr int kFirstSwitchArgument = 3;

// The copy's line of the bytes it wrote.
constexpr char kMovieDataLine[] = "movie_data";

constexpr ReportLine kKept{"would_keep", ReportTopic::Counters,
                           "Nothing was written (-i): a preview would keep %llu frames, %.3f s.\n",
                           "preview_frames preview_seconds"};
constexpr ReportLine kKeptFrames{"would_keep", ReportTopic::Counters,
                                 "Nothing was written (-i): a preview would keep %llu frames.\n", "preview_frames"};
constexpr ReportLine kPathRefused{"report_path_refused", ReportTopic::Refusal,
                                  "The report file %s is the run's %s file; give -j another name.\n", "path file"};
constexpr ReportLine kReportFailed{"report_failed", ReportTopic::Note, "Writing report %s failed: %s\n",
                                   "path cause"};

// Equal names match even when neither file exists yet; otherwise device and inode are compared,
// which also catches links and other spellings of a path.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return a == b || (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
                    first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

bool writeAll(int fd, const std::string& text) {
  const char* bytes = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t wrote = ::write(fd, bytes, left);
    // A signal that interrupts the write before any byte went out is no failure: the same bytes
    // are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    // write() may take only part: of 1000 bytes with 600 taken, the next round sends the remaining
    // 400.
    bytes += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

// The last -j wins. The bound i + 1 < argc ensures a value follows: with five arguments only index
// 3 is tested, and index 4 is its value.
std::string reportPathAmong(int argc, const char* const* argv) {
  std::string path;
  for (int i = kFirstSwitchArgument; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], kReportSwitch) == 0) path = argv[i + 1];
  }
  return path;
}

void KeptSummary::tell(const ReportLine& line, ReportValues values) {
  if (line.topic != ReportTopic::Counters && line.topic != ReportTopic::FrameRate) return;
  std::size_t index = 0;
  for (const ReportValue& value : values) {
    // Values carry no names of their own; the position in the line's field list tells which is
    // which.
    const std::string name = reportFieldName(line, index++);
    if (name == "frames_kept") {
      copied_ = true;
      frames_ = value.asUnsigned();
    } else if (name == "dropped") {
      dropped_ = value.asUnsigned();
    } else if (name == "fps") {
      frameRate_ = value.asReal();
    }
  }
  // Recomputed on each such event, so rate and counters may come in either order: 480 kept and 20
  // dropped at 25 fps give 500 frames, 20 s. Without a rate it stays 0.
  const unsigned long long all = frames_ + dropped_;
  seconds_ = frameRate_ > 0.0 ? static_cast<double>(all) / frameRate_ : 0.0;
}

void RunConsole::tell(const ReportLine& line, ReportValues values) {
  if (infoOnly_ && std::strcmp(line.name, kMovieDataLine) == 0) return;
  // Goes to the console directly: runReport() leads back here and would recurse without end.
  consoleReport().tell(line, values);
}

RunReports::RunReports(const std::string& reportPath)
    : path_(reportPath),
      summaryAndJson_(kept_, json_),
      consoleAndSummary_(console_, kept_),
      all_(console_, summaryAndJson_) {
  useRunReport(path_.empty() ? static_cast<Report&>(consoleAndSummary_) : static_cast<Report&>(all_));
  if (path_ != kStandardOutput) return;
  // Text still buffered must leave through the old standard output before the descriptor is
  // pointed elsewhere.
  std::fflush(stdout);
  reportFd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  // Redirected only once the old output is saved; otherwise finish() reports the failure.
  if (reportFd_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool RunReports::pathRefused(const std::string& inputPath, const std::string& outputPath) {
  if (path_.empty() || path_ == kStandardOutput) return false;
  const char* file = sameFile(path_, inputPath) ? "input" : sameFile(path_, outputPath) ? "output" : nullptr;
  if (file == nullptr) return false;
  const std::string named = path_;
  // Told to the console only: the report is not written over that file.
  path_.clear();
  runReport().tell(kPathRefused, {named, file});
  return true;
}

void RunReports::tellKept() {
  if (!kept_.copied()) return;
  // Zero seconds means no known rate or no frames, so the duration is left out.
  if (kept_.seconds() > 0.0) {
    runReport().tell(kKept, {kept_.frames(), kept_.seconds()});
  } else {
    runReport().tell(kKeptFrames, {kept_.frames()});
  }
}

void RunReports::finish(const RunEnding& ending) {
  if (path_.empty()) return;
  const std::string text = json_.text(ending);
  std::string failure;
  if (path_ == kStandardOutput) {
    if (reportFd_ >= 0 && writeAll(reportFd_, text)) return;
    failure = reportFd_ >= 0 ? std::strerror(errno) : "no descriptor is left for it";
  } else if (writeReportFile(path_, text, failure)) {
    return;
  }
  consoleReport().tell(kReportFailed, {path_, failure});
}
