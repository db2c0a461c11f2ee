// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line: whole off a terminal, shortened rather than wrapped on
// a narrow one.
#include "run/progress_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"

TEST(ProgressLine, ShortenedToFitTheTerminal) {
  const ProgressCounts counts{3, 1, 120, 0, 200, 41};
  const std::string whole = "323/42 frames written/skipped (3/1 key, 120/0 delta, 200/41 audio).\r";
  const std::pair<int, std::string> cases[] = {
      {0, whole},                                      // no terminal
      {200, whole},
      {int(whole.size()), whole},                      // its text and the cursor fit one row
      {int(whole.size()) - 1, "323/42 frames written/skipped.\r"},  // a full row may wrap
      {60, "323/42 frames written/skipped.\r"},
      {20, "323/42\r"},
      {3, "323/42\r"},                                 // the least it shows
  };
  for (const auto& [columns, line] : cases) EXPECT_EQ(progressLine(counts, columns), line) << columns;
  EXPECT_EQ(terminalColumns(-1), 0);
}

// A run on a terminal of 40 columns (a pseudo-terminal that `script`
// opens) gives lines that fit it; through a pipe the same run keeps them
// whole.
TEST(ProgressLine, RunsOnANarrowTerminalDoNotWrap) {
  const std::string in = div3Mp3Clip();
  const std::string out = scratchPath("narrow.avi");
  const std::string run = shellQuote(KINOTRAIL_BINARY) + " " + shellQuote(in) + " " + shellQuote(out) + " -n 3";
  const CommandResult terminal =
      runCommand("script -qec " + shellQuote("stty cols 40; " + run) + " /dev/null </dev/null");
  ASSERT_EQ(terminal.status, 0) << terminal.output;
  const CommandResult piped = runCommand(run + " </dev/null");
  ASSERT_EQ(piped.status, 0) << piped.output;
  for (const CommandResult* r : {&terminal, &piped}) {
    std::size_t lines = 0;
    for (std::size_t at = r->output.find(" frames written/skipped"); at != std::string::npos;
         at = r->output.find(" frames written/skipped", at + 1)) {
      const std::size_t start = r->output.find_last_of("\r\n", at) + 1;
      const std::size_t end = r->output.find('\r', at);
      ASSERT_NE(end, std::string::npos);
      const bool whole = r->output.compare(end - 7, 7, " audio)") == 0 || r->output.compare(end - 8, 8, " audio).") == 0;
      if (r == &terminal) {
        EXPECT_LT(end - start, 40u) << r->output.substr(start, end - start);
        EXPECT_FALSE(whole);
      } else {
        EXPECT_TRUE(whole) << r->output.substr(start, end - start);
      }
      ++lines;
    }
    EXPECT_GT(lines, 10u);
  }
}
