// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/run_report.h"

#include "run/console_report.h"

namespace {

// Holds the process-wide report pointer, which starts at the console, so runReport() works before
// useRunReport() is called.
ConsoleReport gConsole;
Report* gReport = &gConsole;

}  // namespace

Report& runReport() { return *gReport; }

Report& consoleReport() { return gConsole; }

void useRunReport(Report& report) { gReport = &report; }
