// The console frame of every run: banner, usage text and farewell.
#pragma once

#include <string>

// The banner's date line ("22-01-2002\n") from a build date text of the form
// "Jan 22 2002".
std::string buildDateLine(const char* buildDate);
// Month number of a three-letter English abbreviation, 0 when unknown.
int monthNumber(const char* abbreviation);

void printBanner();
void printUsage();

// Exit statuses: 0 only when a preview file was finished.
constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;

// Prints the farewell lines and ends the process with `status`.
[[noreturn]] void farewell(int status);
