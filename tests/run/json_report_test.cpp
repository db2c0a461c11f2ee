// SPDX-License-Identifier: GPL-2.0-or-later
// The report channel's renderers: console text from an event's format and
// values, JSON strings of any bytes, and the report file written whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/json_report.h"
#include "run/json_text.h"
#include "run/report_text.h"
#include "support/chunk_fixture.h"

namespace {

// Pins the exact text of the report's output forms. Hand-made ReportLine values, each with a name,
// a topic, a printf format and a list of field names, go through reportText and reportFieldName
// for the console side, and through JsonReport, which gathers events by tell and renders them in
// text together with the run's ending. jsonString is checked on raw bytes, and writeReportFile on
// a real directory. The tests share no state, so they can run in any order.
TEST(ReportText, FormatsTheValuesAsPrintfWould) {
  constexpr ReportLine kPadding{"p", ReportTopic::Note, "at 0x%08llX (%llu bytes, %f MB)\n", "a b c"};
  constexpr ReportLine kSized{"s", ReportTopic::Note, "%zu pictures, %ld bytes, %u x %d, -%c, %.3f s, 100%%\n", ""};
  constexpr ReportLine kText{"t", ReportTopic::Note, "[%s] [%5s] %02u", ""};
  constexpr ReportLine kShort{"m", ReportTopic::Note, "%d of %d\n", ""};
  constexpr ReportLine kSilent{"q", ReportTopic::Note, nullptr, "a"};
  struct Case {
    // Held by reference, so a line must outlive the table; the constants above do.
    const ReportLine& line;
    std::vector<ReportValue> values;
    std::string text;
  };
  // Long enough to be cut by a renderer that formats into a small fixed buffer.
  const std::string longName(300, 'n');
  // The kSized row has seven values for six conversions: %% takes none, so the closing 7 must not
  // show. 1.2345 prints as 1.234 because the nearest double lies just below the half. In the kText
  // row %5s pads "ab" with three blanks, and %02u turns 7 into 07.
  const std::vector<Case> cases = {
      {kPadding, {65536ULL, 65536ULL, 0.0625}, "at 0x00010000 (65536 bytes, 0.062500 MB)\n"},
      {kSized, {16UL, 232644L, 320U, -240, 'x', 1.2345, 7}, "16 pictures, 232644 bytes, 320 x -240, -x, 1.234 s, 100%\n"},
      {kText, {longName, "ab", 7U}, "[" + longName + "] [   ab] 07"},
      // Values past the last conversion are for the JSON report only;
      // missing ones print as zero.
      {kShort, {3, 4, "unprinted"}, "3 of 4\n"},
      {kShort, {3}, "3 of 0\n"},
      {kSilent, {1}, ""},
  };
  for (const Case& c : cases) {
    const std::string text = [&] {
      // The values are handed over as a braced list, whose length is fixed where it is written, so
      // a vector can't be passed on directly and each size needs a call of its own. The default
      // branch reads values[6]: a new row must have one, two, three or seven values, or bring its
      // own case.
      switch (c.values.size()) {
        case 1: return reportText(c.line, {c.values[0]});
        case 2: return reportText(c.line, {c.values[0], c.values[1]});
        case 3: return reportText(c.line, {c.values[0], c.values[1], c.values[2]});
        default:
          return reportText(c.line, {c.values[0], c.values[1], c.values[2], c.values[3], c.values[4], c.values[5],
                                     c.values[6]});
      }
    }();
    EXPECT_EQ(text, c.text) << c.line.console;
  }
}

TEST(ReportText, NamesTheValuesFromTheLinesFields) {
  // The leading blank and the doubled one must not yield empty names, which would shift the
  // indexes after them. An index past the last name gives an empty string.
  constexpr ReportLine kLine{"l", ReportTopic::Note, "", " width  height how"};
  EXPECT_EQ(reportFieldName(kLine, 0), "width");
  EXPECT_EQ(reportFieldName(kLine, 1), "height");
  EXPECT_EQ(reportFieldName(kLine, 2), "how");
  EXPECT_EQ(reportFieldName(kLine, 3), "");
}

TEST(JsonText, EscapesWhatJsonMustAndEveryByteThatIsNotUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain.avi", "\"plain.avi\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"tab\tline\nret\r", "\"tab\\tline\\nret\\r\""},
      {std::string("nul\0bell\x07" "del\x7F", 13), "\"nul\\u0000bell\\u0007del\\u007F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\""},
      {"\xFF\xFE", "\"\\u00FF\\u00FE\""},
      // A lone continuation byte, an overlong slash, a surrogate, a cut
      // sequence at the end and one past U+10FFFF.
      {"a\x80z", "\"a\\u0080z\""},
      {"\xC0\xAF", "\"\\u00C0\\u00AF\""},
      {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
      {"end\xE2\x82", "\"end\\u00E2\\u0082\""},
      {"\xF4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.json;
}

TEST(JsonReport, FilesValuesUnderTheirTopicAndTellsTheRefusal) {
  constexpr ReportLine kSize{"size", ReportTopic::PictureSize, "Resolution is %d x %d.\n", "width height how"};
  constexpr ReportLine kSweep{"sweep", ReportTopic::SizeEvidence, "Sweep #%d\n", "sweep"};
  // Without a console format this event has no text to print, yet its values must still reach the
  // JSON.
  constexpr ReportLine kHole{"hole", ReportTopic::Hole, nullptr, "offset length"};
  constexpr ReportLine kRefused{"refused", ReportTopic::Refusal, "There are less than %d keyframes.\n", "wanted"};
  constexpr ReportLine kBlank{"blank", ReportTopic::Note, "\n", ""};
  JsonReport report;
  // The sweep is told ahead of the size it supports, yet has to appear inside picture_size as
  // evidence: the place in the report follows from the topic, not from the order of the calls.
  report.tell(kSweep, {1});
  report.tell(kSize, {640, 480, "sweep"});
  report.tell(kHole, {4096ULL, 512U});
  report.tell(kBlank, {});
  // The refusal's console text, with 9 filled in and its newline gone, becomes the outcome's
  // reason.
  report.tell(kRefused, {9});
  RunEnding ending;
  ending.exitStatus = 1;
  const std::string text = report.text(ending);
  EXPECT_NE(text.find("\"picture_size\": {\"width\": 640, \"height\": 480, \"how\": \"sweep\", \"evidence\": "
                      "[{\"event\": \"sweep\", \"sweep\": 1}]}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"damage\": {\"holes\": [{\"offset\": 4096, \"length\": 512}]}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"outcome\": {\"result\": \"refused\", \"exit_status\": 1, \"reason\": \"There are less than 9 "
                      "keyframes.\"}"),
            std::string::npos)
      << text;
  // A line that prints a mere newline is console spacing and must leave no event behind.
  EXPECT_EQ(text.find("\"blank\""), std::string::npos) << text;
}

TEST(ReportFile, IsReplacedWholeOrLeftAsItWas) {
  const std::string dir = freshDir("report-file");
  const std::string path = dir + "/run.json";
  std::string failure;
  ASSERT_TRUE(writeReportFile(path, "{\"first\": 1}\n", failure)) << failure;
  // The second text is shorter, 3 bytes after 13, so leftovers of the first would show in the
  // comparison below.
  ASSERT_TRUE(writeReportFile(path, "{}\n", failure)) << failure;
  const Bytes written = readFileBytes(path);
  EXPECT_EQ(std::string(written.begin(), written.end()), "{}\n");
  // No helper file may remain beside the report once it is written.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"run.json"});
  // A directory that is not there: nothing is written, and the cause told.
  EXPECT_FALSE(writeReportFile(dir + "/missing/run.json", "{}\n", failure));
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"run.json"});
}

}  // namespace
