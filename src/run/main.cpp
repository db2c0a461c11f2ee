// SPDX-License-Identifier: GPL-2.0-or-later
// KinotrailC: builds a playable AVI preview out of a damaged AVI file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "run/command_line.h"
#include "run/console_frame.h"
#include "run/info_request.h"
#include "run/preview_run.h"
#include "run/run_reports.h"
#include "run/options.h"
#include "run/stage_outcome.h"
#include "writer/output_file.h"

namespace {

constexpr char kInfoSwitch[] = "-i";
// Where a run with -i writes its preview: nowhere.
constexpr char kNothingWritten[] = "/dev/null";

// Standard input, output and error that were closed are opened on
// /dev/null, so that no file the run opens takes one of their numbers (the
// report would then be printed into the preview).
void fillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::_Exit(kExitFailed);
  }
}

// A lost console or a file size limit make writes fail, and write failures
// are reported as such, rather than ending the process unseen.
void ignoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Ends the run as its outcome says; only here does a run end.
[[noreturn]] void farewellFor(StageOutcome outcome) {
  switch (outcome) {
    case StageOutcome::Done:
      farewell(kExitFinished);
    case StageOutcome::Failed:
      break;
    case StageOutcome::OutOfMemory:
      farewellOutOfMemory();
  }
  farewell(kExitFailed);
}

// Writes the report of a run that ends with `status`, then ends it.
[[noreturn]] void endRun(RunReports& reports, RunEnding& ending, int status) {
  ending.exitStatus = status;
  reports.finish(ending);
  farewell(status);
}

[[noreturn]] void endRun(RunReports& reports, RunEnding& ending, StageOutcome outcome) {
  if (outcome == StageOutcome::OutOfMemory) {
    ending.outOfMemory = true;
    ending.exitStatus = kExitFailed;
    reports.finish(ending);
  } else {
    ending.exitStatus = outcome == StageOutcome::Done ? kExitFinished : kExitFailed;
    reports.finish(ending);
  }
  farewellFor(outcome);
}

// --help ends with the farewell, --version with its one line alone.
void endInfoRequest(InfoRequest request) {
  switch (request) {
    case InfoRequest::None:
      return;
    case InfoRequest::Help:
      farewell(kExitFinished);
    case InfoRequest::Version:
      std::fflush(stdout);
      std::exit(kExitFinished);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();
  ignoreWriteSignals();
  removeOutputOnExit();
#if defined(__GLIBC__)
  // Chunk buffers (up to 5 MB, one at a time) come from the heap and are
  // reused, rather than mapped and unmapped afresh for every chunk.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
  const InfoRequest request = infoRequest(argc, argv);
  answerInfoRequest(request);
  endInfoRequest(request);
  // -i may stand in the output name's place: nothing is written then.
  std::vector<const char*> args(argv, argv + argc);
  if (args.size() >= 3 && std::strcmp(args[2], kInfoSwitch) == 0) args.insert(args.begin() + 2, kNothingWritten);
  const int count = static_cast<int>(args.size());
  RunReports reports(reportPathAmong(count, args.data()));
  RunEnding ending;
  try {
    printBanner();
    if (count < 3) {
      printUsage();
      endRun(reports, ending, kExitFailed);
    }
    Options switches;
    if (!fileNamesUsable(args[1], args[2]) || !parseSwitches(count, args.data(), switches)) {
      endRun(reports, ending, kExitFailed);
    }
    ending.infoOnly = switches.infoOnly;
    // With -i the run goes up to and through the copy, into nothing: what it
    // would keep is told, and no preview or sheet is made.
    const std::string outputPath = switches.infoOnly ? kNothingWritten : args[2];
    if (switches.infoOnly) {
      switches.contactSheet = false;
      reports.infoOnly();
    }
    if (reports.pathRefused(args[1], outputPath)) endRun(reports, ending, kExitFailed);
    const Options& options = switches;
    const StageOutcome outcome = runPreview(options, args[1], outputPath);
    if (outcome == StageOutcome::Done && options.infoOnly) reports.tellKept();
    endRun(reports, ending, outcome);
  } catch (const std::bad_alloc&) {
    ending.outOfMemory = true;
    ending.exitStatus = kExitFailed;
    reports.finish(ending);
    farewellOutOfMemory();
  }
}
