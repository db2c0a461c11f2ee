// SPDX-License-Identifier: GPL-2.0-or-later
// KinotrailC: builds a playable AVI preview out of a damaged AVI file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "run/command_line.h"
#include "run/console_frame.h"
#include "run/info_request.h"
#include "run/preview_run.h"
#include "run/options.h"
#include "run/stage_outcome.h"
#include "writer/output_file.h"

namespace {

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
  try {
    printBanner();
    if (argc < 3) {
      printUsage();
      farewell(kExitFailed);
    }
    Options switches;
    if (!fileNamesUsable(argv[1], argv[2]) || !parseSwitches(argc, argv, switches)) farewell(kExitFailed);
    const Options& options = switches;
    farewellFor(runPreview(options, argv[1], argv[2]));
  } catch (const std::bad_alloc&) {
    farewellOutOfMemory();
  }
}
