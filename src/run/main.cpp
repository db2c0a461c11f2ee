// KinotrailC: builds a playable AVI preview out of a damaged AVI file.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "run/command_line.h"
#include "run/console_frame.h"
#include "run/info_request.h"
#include "run/preview_run.h"
#include "run/run_settings.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Chunk buffers (up to 5 MB, one at a time) come from the heap and are
  // reused, rather than mapped and unmapped afresh for every chunk.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
  answerInfoRequest(infoRequest(argc, argv));
  printBanner();
  if (argc < 3) {
    printUsage();
    farewell(kExitFailed);
  }
  if (!parseSwitches(argc, argv, runSettings())) farewell(kExitFailed);
  const bool finished = runPreview(argv[1], argv[2]);
  farewell(finished ? kExitFinished : kExitFailed);
}
