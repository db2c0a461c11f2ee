// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Each form of the line, the whole first; the last is used when none fits.
std::string formatted(const char* format, int a, int b, int c, int d, int e, int f, int g, int h) {
  char line[256];
  std::snprintf(line, sizeof line, format, a, b, c, d, e, f, g, h);
  return line;
}

}  // namespace

int terminalColumns(int fd) {
  if (::isatty(fd) == 0) return 0;
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string progressLine(const ProgressCounts& c, int columns) {
  const int written = static_cast<int>(c.keyWritten + c.deltaWritten + c.audioWritten);
  const int skipped = static_cast<int>(c.keySkipped + c.deltaSkipped + c.audioSkipped);
  const char* const forms[] = {
      "%d/%d frames written/skipped (%d/%d key, %d/%d delta, %d/%d audio).\r",
      "%d/%d frames written/skipped.\r",
      "%d/%d\r",
  };
  std::string line;
  for (const char* form : forms) {
    line = formatted(form, written, skipped, static_cast<int>(c.keyWritten), static_cast<int>(c.keySkipped),
                     static_cast<int>(c.deltaWritten), static_cast<int>(c.deltaSkipped),
                     static_cast<int>(c.audioWritten), static_cast<int>(c.audioSkipped));
    // The text before the carriage return must leave the cursor on its row:
    // a full row already wraps on some terminals.
    if (columns <= 0 || static_cast<int>(line.size()) - 1 < columns) break;
  }
  return line;
}
