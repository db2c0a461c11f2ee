// The switch loop: fills RunSettings from the arguments.
#pragma once

#include <cstdint>

#include "run/run_settings.h"

// Integer as the switches read it: leading blanks, optional sign, digits up
// to the first other character, taken modulo 2^32; no digits gives 0.
std::uint32_t readSwitchInteger(const char* text);
// Decimal number: leading blanks, sign, digits, point and exponent; 0.0 when
// the text is not a number.
double readSwitchNumber(const char* text);

// Looks at every argument after the program name, the file names included.
// On a fatal switch error it prints the message and the usage text and
// returns false; the caller then ends the run.
bool parseSwitches(int argc, const char* const* argv, RunSettings& settings);
