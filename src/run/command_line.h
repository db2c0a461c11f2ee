// SPDX-License-Identifier: GPL-2.0-or-later
// The switch loop: fills the run's Options from the arguments.
#pragma once

#include <cstdint>
#include <optional>

#include "run/options.h"

// An integer switch value, read from the whole argument: an optional sign
// and decimal digits, nothing before, between or after them.
struct SwitchInteger {
  bool number = false;    // the argument is such an integer
  bool negative = false;  // it has a minus sign and is not zero
  bool overflow = false;  // its magnitude does not fit 64 bits
  std::uint64_t magnitude = 0;
};
SwitchInteger readSwitchInteger(const char* text);

// A decimal number read from the whole argument (sign, digits, point,
// exponent); a decimal comma is read as the point. Nothing when the
// argument is not such a number.
std::optional<double> readSwitchNumber(const char* text);

// The two file names, the first two arguments: an empty one is refused
// with one line, before anything is opened or written.
bool fileNamesUsable(const char* input, const char* output);

// The line that lists the names -c takes.
void printKnownCodecs();

// Looks at every argument after the two file names, which are never taken
// as switches. On a fatal switch error it prints the message and the usage
// text and returns false; the caller then ends the run. -h or -v given
// without the other is refused so.
bool parseSwitches(int argc, const char* const* argv, Options& options);
