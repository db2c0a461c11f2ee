// SPDX-License-Identifier: GPL-2.0-or-later
// The copy loop's progress line, each one overwriting the one before (it
// ends in a carriage return). A line wider than the terminal would wrap,
// and every update would then leave a row behind in the scrollback: on a
// terminal too narrow for it the line drops its per-kind counts, and
// more if need be, rather than wrap. Off a terminal it stays whole.
#pragma once

#include <cstdint>
#include <string>

struct ProgressCounts {
  std::uint32_t keyWritten = 0, keySkipped = 0;
  std::uint32_t deltaWritten = 0, deltaSkipped = 0;
  std::uint32_t audioWritten = 0, audioSkipped = 0;
};

// The columns of the terminal at `fd`; 0 when it is no terminal or does
// not tell.
int terminalColumns(int fd);

// The line for these counts, shortened to fit `columns` (0: no limit).
std::string progressLine(const ProgressCounts& counts, int columns);
