// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/console_frame.h"

#include <gtest/gtest.h>

// Pins down the fixed console text: the build date, the usage screen and the version line. The
// date and version functions return strings that are compared whole, while the usage is printed
// and so has to be captured first.
TEST(ConsoleFrame, BuildDateLineFromCompilerDate) {
  struct Case {
    const char* date;
    const char* line;
  };
  // The compiler pads a one-digit day with a space, which must come out as a zero: "Mar  2 2002"
  // gives 02-03-2002. An unknown month gives 00 instead of failing, and Jxx shows that the first
  // letter alone does not decide it.
  const Case cases[] = {
      {"Jan 22 2002", "22-01-2002\n"}, {"Feb 28 2003", "28-02-2003\n"}, {"Mar  2 2002", "02-03-2002\n"},
      {"Apr  9 2010", "09-04-2010\n"}, {"May 31 1999", "31-05-1999\n"}, {"Jun 15 2020", "15-06-2020\n"},
      {"Jul  4 2021", "04-07-2021\n"}, {"Aug 10 2022", "10-08-2022\n"}, {"Sep 30 2023", "30-09-2023\n"},
      {"Oct  1 2024", "01-10-2024\n"}, {"Nov 11 2025", "11-11-2025\n"}, {"Dec 22 2026", "22-12-2026\n"},
      {"Jxx  1 2000", "01-00-2000\n"}, {"Xyz 12 2000", "12-00-2000\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildDateLine(c.date), c.line) << c.date;
}

TEST(ConsoleFrame, UsageIsTwentyOneLinesNamingTheCodecs) {
  testing::internal::CaptureStdout();
  printUsage();
  const std::string out = testing::internal::GetCapturedStdout();
  // Blank lines count too, so adding or removing any line means changing this number.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21);
  EXPECT_NE(out.find("\"-c (4cc code)\" = Codec that the input file is encoded with.\n"
                     "                  One of div3 (default), div4, mp42, divx, xvid, h264 or mjpg.\n"),
            std::string::npos);
  // Searched for as one piece, so these switches must stay adjacent, in this order and with the
  // same column spacing.
  EXPECT_NE(out.find("\"-a\"            = Attempt to extract audio.\n"
                     "\"-t\"            = Make a PNG contact sheet of the keyframes.\n"
                     "\"-l\"            = Keep the timeline: damaged frames become dropped frames.\n"
                     "\"-j (file)\"     = Write a JSON report of the run to the file, or with - to standard output.\n"
                     "\"-i\"            = Info: what the file is and what a preview would keep; nothing "
                     "written.\n"),
            std::string::npos);
  EXPECT_NE(out.find("\"-s (value)\"    = Size of file (in bytes) to create for preview.\n"), std::string::npos);
  EXPECT_NE(out.find("\nMP4 and MOV files are read through their index (moov box), or without it from their H.264 "
                     "units and AAC frames.\nPlease note"),
            std::string::npos);
}

TEST(ConsoleFrame, VersionLineNamesProgramDateAndDecoder) {
  // The date is converted as in the build date line but without its line break, and the decoder's
  // name is passed through unchanged.
  EXPECT_EQ(versionLine("Mar  2 2002", "libavcodec 59.37.100"),
            std::string("KinotrailC ") + kProgramVersion + " (built 02-03-2002), libavcodec 59.37.100\n");
}
