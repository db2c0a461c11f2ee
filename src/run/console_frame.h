// SPDX-License-Identifier: GPL-2.0-or-later
// The console frame of every run: banner, usage text, version line and farewell.
#pragma once

#include <string>

// The program's version, as the build names it.
extern const char kProgramVersion[];

// The banner's date line ("22-01-2002\n") from a build date text of the form
// "Jan 22 2002".
std::string buildDateLine(const char* buildDate);
// The one line --version prints: program name, version, build date (as the
// banner gives it) and the decoder library, e.g.
// "KinotrailC 0.60 (built 22-01-2002), libavcodec 59.37.100\n".
std::string versionLine(const char* buildDate, const std::string& decoderLibrary);
// Month number of a three-letter English abbreviation, 0 when unknown.
int monthNumber(const char* abbreviation);

void printBanner();
// The usage line under -c that names the codecs of the codec table.
std::string codecListLine();
void printUsage();
void printVersion(const std::string& decoderLibrary);

// Exit statuses: 0 only when a preview file was finished.
constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;

// Prints the farewell lines and ends the process with `status`.
[[noreturn]] void farewell(int status);
// Says that memory ran out, then the farewell with kExitFailed.
[[noreturn]] void farewellOutOfMemory();
