// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/console_frame.h"

#include <cstdio>
#include <cstdlib>

#include "common/codec_table.h"

#ifndef KINOTRAIL_VERSION
#error "the build defines KINOTRAIL_VERSION"
#endif

// Builds and prints the text that frames a run, from banner and usage to the farewell that ends
// the process. The banner and the version line share one date builder, so both show the build date
// in the same form. The usage text takes its codec names from the codec table, so a new row there
// appears without a change here.
const char kProgramVersion[] = KINOTRAIL_VERSION;

// Looks at no more letters than it needs to tell the twelve names apart: "Mar" and "May" differ in
// the third, "Jun" and "Jul" too. An unknown word is therefore not always answered with 0; one
// that starts with M gives 3 or 5.
int monthNumber(const char* m) {
  switch (m[0]) {
    case 'J':
      if (m[1] == 'a') return 1;
      if (m[1] == 'u') return m[2] == 'n' ? 6 : 7;
      return 0;
    case 'F':
      return 2;
    case 'M':
      return m[2] == 'r' ? 3 : 5;
    case 'A':
      return m[1] == 'p' ? 4 : 8;
    case 'S':
      return 9;
    case 'O':
      return 10;
    case 'N':
      return 11;
    case 'D':
      return 12;
    default:
      return 0;
  }
}

// Reads fixed positions up to d[10], so the text must have at least 11 characters. "Jan  2 2002"
// has a blank at d[4], which becomes 0, and gives "02-01-2002".
std::string buildDateLine(const char* d) {
  // "Mmm dd yyyy": the day is right-aligned with a leading blank below 10.
  char line[32];
  std::snprintf(line, sizeof line, "%c%c-%02d-%c%c%c%c\n", d[4] == ' ' ? '0' : d[4], d[5], monthNumber(d), d[7],
                d[8], d[9], d[10]);
  return line;
}

std::string versionLine(const char* buildDate, const std::string& decoderLibrary) {
  std::string date = buildDateLine(buildDate);
  // The date line ends in a newline, which would break the version line in two.
  date.pop_back();
  return std::string("KinotrailC ") + kProgramVersion + " (built " + date + "), " + decoderLibrary + "\n";
}

std::string codecListLine() {
  std::string line = "                  One of";
  const std::size_t rows = sizeof kCodecTable / sizeof kCodecTable[0];
  for (std::size_t i = 0; i < rows; ++i) {
    // The first name follows a blank, the last " or ", those between a comma. The test for the
    // first comes before the one for the last, so a table of one row gets no " or ".
    line += i == 0 ? " " : i + 1 == rows ? " or " : ", ";
    line += fourccText(kCodecTable[i].code);
    if (kCodecTable[i].code == kCodecDiv3) line += " (default)";
  }
  return line + ".\n";
}

void printBanner() {
  std::printf("\n");
  std::printf("Kinotrail v%s Beta - Console version\n", kProgramVersion);
  // __DATE__ is the day this source was compiled, in the "Mmm dd yyyy" form buildDateLine expects.
  std::printf("%s", buildDateLine(__DATE__).c_str());
  std::printf("\n");
}

void printUsage() {
  std::printf("\n");
  std::printf("Usage: KinotrailC inputfilename outputfilename [-optional switches]\n");
  std::printf("\n");
  std::printf("Optional switches (without the quotes and with spaces inbetween):\n");
  std::printf("\"-c (4cc code)\" = Codec that the input file is encoded with.\n");
  std::printf("%s", codecListLine().c_str());
  std::printf("\"-h (value)\"    = Horizontal resolution.\n");
  std::printf("\"-v (value)\"    = Vertical resolution.\n");
  std::printf("\"-r (value)\"    = Framerate to use for output.\n");
  std::printf("\"-k (value)\"    = Target start keyframe.\n");
  std::printf("\"-n (value)\"    = Number of keyframes to extract for preview.\n");
  std::printf("\"-s (value)\"    = Size of file (in bytes) to create for preview.\n");
  std::printf("\"-f\"            = Force resolution detection.\n");
  std::printf("\"-a\"            = Attempt to extract audio.\n");
  std::printf("\"-t\"            = Make a PNG contact sheet of the keyframes.\n");
  std::printf("\"-l\"            = Keep the timeline: damaged frames become dropped frames.\n");
  std::printf("\"-j (file)\"     = Write a JSON report of the run to the file, or with - to standard output.\n");
  std::printf("\"-i\"            = Info: what the file is and what a preview would keep; nothing written.\n");
  std::printf("\n");
  std::printf("MP4 and MOV files are read through their index (moov box), or without it from their H.264 units and AAC frames.\n");
  std::printf("Please note that -h and -v must be used as a pair.\n");
}

void printVersion(const std::string& decoderLibrary) {
  std::printf("%s", versionLine(__DATE__, decoderLibrary).c_str());
}

// std::exit does not unwind the stack: destructors of locals in the calling functions do not run,
// so whatever depends on them must be done before this call.
void farewell(int status) {
  std::printf("\n");
  std::printf("Thank you for using Kinotrail.\n");
  std::printf("Written by the Kinotrail developers <kinotrail@users.invalid>.\n");
  std::printf("News and updates: https://kinotrail.invalid/\n");
  std::fflush(stdout);
  std::exit(status);
}

void farewellOutOfMemory() {
  std::printf("\nOut of memory, the preview cannot be made.\n");
  farewell(kExitFailed);
}
