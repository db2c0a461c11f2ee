// KinotrailC: builds a playable AVI preview out of a damaged AVI file.
#include "run/command_line.h"
#include "run/console_frame.h"
#include "run/preview_run.h"
#include "run/run_settings.h"

int main(int argc, char** argv) {
  printBanner();
  if (argc < 3) {
    printUsage();
    farewell(kExitFailed);
  }
  if (!parseSwitches(argc, argv, runSettings())) farewell(kExitFailed);
  const bool finished = runPreview(argv[1], argv[2]);
  farewell(finished ? kExitFinished : kExitFailed);
}
