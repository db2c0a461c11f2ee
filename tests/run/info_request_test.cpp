// SPDX-License-Identifier: GPL-2.0-or-later
// --help and --version: recognised only as the one argument, answered with
// exit status 0.
#include "run/info_request.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run/console_frame.h"
#include "support/clips.h"

namespace {

// Checks the information switches at two levels: requestOf puts a program name before the
// arguments and calls infoRequest directly, while the later tests go through runKinotrail and
// compare exit status and printed text. The version test also needs a working ffmpeg, whose output
// supplies the libavcodec number to expect.
InfoRequest requestOf(std::vector<const char*> args) {
  args.insert(args.begin(), "KinotrailC");
  return infoRequest(static_cast<int>(args.size()), args.data());
}

// The runtime libavcodec version that ffmpeg reports, as a pattern for
// "59.37.100", from its line "libavcodec     59. 37.100 / 59. 37.100".
std::string ffmpegAvcodecPattern() {
  const CommandResult run = runCommand("ffmpeg -hide_banner -version");
  std::smatch match;
  // Only the three numbers after the slash are captured, each apart, since blanks may pad them.
  const std::regex line("libavcodec +[0-9. ]+/ *([0-9]+)\\. *([0-9]+)\\. *([0-9]+)");
  if (!std::regex_search(run.output, match, line)) return "";
  // The dots are escaped because the result becomes part of another regex, where a bare dot would
  // match any character. No match gives an empty string, which the caller asserts against.
  return match.str(1) + "\\." + match.str(2) + "\\." + match.str(3);
}

}  // namespace

TEST(InfoRequest, OnlyALoneExactArgumentIsARequest) {
  struct Case {
    std::vector<const char*> args;
    InfoRequest request;
  };
  // The near misses differ by an extra argument, letter case, a missing dash or one added letter.
  const std::vector<Case> cases = {
      {{"--help"}, InfoRequest::Help},
      {{"--version"}, InfoRequest::Version},
      {{}, InfoRequest::None},
      {{"--help", "out.avi"}, InfoRequest::None},
      {{"in.avi", "--version"}, InfoRequest::None},
      {{"--version", "--help"}, InfoRequest::None},
      {{"--HELP"}, InfoRequest::None},
      {{"-help"}, InfoRequest::None},
      {{"--versions"}, InfoRequest::None},
      {{"-h"}, InfoRequest::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requestOf(c.args), c.request) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(InfoRequest, HelpPrintsBannerAndUsageAndExitsZero) {
  const CommandResult run = runKinotrail({"--help"});
  EXPECT_EQ(run.status, 0) << run.output;
  // Requiring position 0 means nothing may be printed ahead of the banner.
  EXPECT_EQ(run.output.rfind("\nKinotrail v0.60 Beta - Console version\n", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\n\nUsage: KinotrailC inputfilename outputfilename [-optional switches]\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("Please note that -h and -v must be used as a pair.\n\nThank you for using Kinotrail.\n"),
            std::string::npos)
      << run.output;
}

TEST(InfoRequest, VersionPrintsOneLineWithTheLoadedLibavcodec) {
  const std::string avcodec = ffmpegAvcodecPattern();
  ASSERT_FALSE(avcodec.empty()) << "ffmpeg -version names no libavcodec";
  const CommandResult run = runKinotrail({"--version"});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::regex line(std::string("KinotrailC ") + kProgramVersion +
                        " \\(built [0-3][0-9]-[01][0-9]-[0-9]{4}\\), libavcodec " + avcodec + "\n");
  // regex_match must cover the whole output, so an extra line or warning fails the test.
  EXPECT_TRUE(std::regex_match(run.output, line)) << run.output;
}

TEST(InfoRequest, OtherCommandLinesRunAsBefore) {
  // With a second argument the words are file names again.
  const CommandResult run = runKinotrail({"--version", scratchPath("info-out.avi")});
  // Status 1 comes from the missing input file, here literally named --version, and the banner
  // still precedes the message.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("File --version not found. Check your thingie.\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.rfind("\nKinotrail v0.60 Beta - Console version\n", 0), 0u);
}
