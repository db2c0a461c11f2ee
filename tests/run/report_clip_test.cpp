// SPDX-License-Identifier: GPL-2.0-or-later
// The run's JSON report (-j) and the info run (-i) on real clips: every
// report validates against tests/run/report_schema.json and says what the
// run did; the console text is the same with and without the report; an
// info run writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// Takes __FILE__ up to and including its last slash, so the schema is looked for beside this
// source, whatever the scratch directory is. With no slash in __FILE__, rfind gives npos, npos + 1
// wraps to 0, and the bare file name is left.
std::string schemaPath() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "report_schema.json";
}

// Validates the report at `path` with python3's jsonschema, then prints the
// fields `query` names (Python expressions over the report `r`), one a line.
CommandResult checkReport(const std::string& path, const std::string& query) {
  // The report is argv[1], the schema argv[2] and the query argv[3]. The query is cut at every
  // semicolon, so an expression must not hold one itself. A report that fails validation raises
  // before anything is printed, which makes the exit status non-zero. Expressions may also use
  // json and sys, as KeepsWhatAPreviewKeeps does to open a second report.
  const std::string script =
      "import json, sys, jsonschema\n"
      "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "jsonschema.validate(r, json.load(open(sys.argv[2])))\n"
      "for q in sys.argv[3].split(';'):\n"
      "    print(eval(q))\n";
  // Standard error is merged in, so a Python traceback shows up in the failure message of the
  // calling test.
  return runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(path) + " " + shellQuote(schemaPath()) +
                    " " + shellQuote(query) + " 2>&1");
}

// Any failure of stat counts as absent, not just a missing name.
bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// 3 s of x264 with AAC: as a download writes it (moov last), and a
// Matroska file of the same.
const char kFootage[] =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 "
    "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k ";
// 3 s at 25 frames per second make the 75 frames that the mp4-index and info-matroska cases
// expect.
std::string mp4Clip() { return cachedClip("report-x264-aac.mp4", std::string(kFootage) + "-f mp4"); }
std::string mkvClip() { return cachedClip("report-x264-aac.mkv", std::string(kFootage) + "-f matroska"); }

// The MP4 download cut before its moov box.
std::string moovlessMp4() {
  Bytes bytes = readFileBytes(mp4Clip());
  const std::string text(bytes.begin(), bytes.end());
  // The last "moov" in the file is taken because the box is written last; an earlier match could
  // be chance bytes in the media data.
  const std::size_t moov = text.rfind("moov");
  if (moov == std::string::npos || moov < 4) return "";
  // A box starts with its 4-byte size, ahead of the type, so the cut goes 4 bytes before the name
  // and removes the whole box. The guard above keeps that subtraction from wrapping, and its empty
  // string trips the check on the input in ValidatesAndTellsWhatTheRunDid.
  truncateTo(bytes, moov - 4);
  return saveScratch("report-moovless.mp4", bytes);
}

// The AVI download with a zero-filled hole in its middle.
std::string holedAvi() {
  Bytes bytes = readFileBytes(div3Mp3Clip());
  // The queries rebuild this range from the size in the report: a hole overlaps it when it starts
  // before size // 2 + 60000 and ends after size // 2. For a file of 1000000 bytes, a hole at
  // 499990 of length 60020 passes, as 499990 < 560000 and 560010 > 500000. Change the length here
  // and the queries must change with it.
  zeroRange(bytes, bytes.size() / 2, 60000);
  return saveScratch("report-holed.avi", bytes);
}

// One run of the binary and what its report must say.
struct ReportCase {
  const char* name;
  // A function rather than a path, so that each input is made when its case runs, inside that
  // case's trace.
  std::function<std::string()> input;
  std::vector<std::string> switches;
  // The exit status expected of the binary. A refused run (1) must still leave a report that
  // validates.
  int status;
  // Python expressions over the report r, and what each prints.
  std::string query;
  // One line for each expression of the query, in the same order and as Python prints it: True,
  // None, {}.
  std::string expected;
};

TEST(JsonReportRun, ValidatesAndTellsWhatTheRunDid) {
  // Each query checks exact values where the clip fixes them, and bounds such as > 0 where the
  // number depends on the encoded bytes.
  const std::vector<ReportCase> cases = {
      {"avi-timeline", holedAvi, {"-a", "-l", "-t"}, 0,
       "r['mode'];r['input']['container'];r['codec']['name'];r['codec']['source'];r['picture_size']['how'];"
       "r['audio']['format'];r['outcome']['result'];r['output']['preview'].endswith('out.avi');"
       "r['output']['sheet'].endswith('out.png');"
       "len(r['damage']['holes']) > 0 and r['counters']['holes'] > 0;"
       "any(h['offset'] < r['input']['size'] // 2 + 60000 and h['offset'] + h['length'] > r['input']['size'] // 2 "
       "for h in r['damage']['holes']);"
       "r['counters']['frames_kept'] > 0 and r['counters']['dropped'] > 0",
       "preview\nAVI\ndiv3\nheader\nheader\nmp3\nwritten\nTrue\nTrue\nTrue\nTrue\nTrue\n"},
      // Without the timeline the holes are told all the same.
      {"avi-hole", holedAvi, {}, 0,
       "[h['offset'] < r['input']['size'] // 2 + 60000 and h['offset'] + h['length'] > r['input']['size'] // 2 "
       "for h in r['damage']['holes']].count(True) >= 1;r['counters']['holes'] == len(r['damage']['holes']);"
       "r['counters']['frames_skipped'] > 0",
       "True\nTrue\nTrue\n"},
      {"avi-headless-sweep", [] {
         // The first 64 KiB are zeroed, header included, and no -h or -v is given, so the size 512
         // x 384 can come just from the sweep. That is also why data_start must be at least 65536.
         Bytes bytes = readFileBytes(div3Mp3Clip());
         zeroRange(bytes, 0, 65536);
         return saveScratch("report-zeroed.avi", bytes);
       },
       {}, 0,
       "r['input']['data_start'] >= 65536;r['codec']['source'];r['picture_size']['how'];"
       "(r['picture_size']['width'], r['picture_size']['height']);r['picture_size']['sweeps'] >= 1;"
       "[e['event'] for e in r['picture_size']['evidence']].count('sweep') == r['picture_size']['sweeps']",
       "True\ndefault\nsweep\n(512, 384)\nTrue\nTrue\n"},
      {"mp4-index", mp4Clip, {"-a"}, 0,
       "r['input']['container'];r['input']['index'];r['input']['moov_offset'] > 0;r['codec']['source'];"
       "r['picture_size']['how'];r['frame_rate']['how'];r['audio']['how'];"
       "r['counters']['samples_there'] == r['counters']['samples_stated'] == r['counters']['frames_kept'] == 75",
       "MP4\n1\nTrue\nheader\nheader\ncontainer\nheader\nTrue\n"},
      {"mp4-moovless", moovlessMp4, {"-a"}, 0,
       "r['input']['container'];r['input']['index'];r['codec']['source'];r['picture_size']['how'];"
       "(r['picture_size']['width'], r['picture_size']['height']);r['audio']['how'];r['outcome']['result']",
       "MP4\n0\nbytes\nrebuilt parameter sets\n(320, 240)\nframes\nwritten\n"},
      // The samples a hole hit, with the index and without it.
      {"mp4-index-hole", [] {
         // With the moov box at the end, the middle of the file is meant to fall among the
         // samples, so the index outlives the hole.
         Bytes bytes = readFileBytes(mp4Clip());
         zeroRange(bytes, bytes.size() / 2, 8000);
         return saveScratch("report-holed.mp4", bytes);
       },
       {"-i", "-a"}, 0,
       "any(h['offset'] < r['input']['size'] // 2 + 8000 and h['offset'] + h['length'] > r['input']['size'] // 2 "
       "for h in r['damage']['holes']);r['counters']['holes'] == len(r['damage']['holes']) >= 1",
       "True\nTrue\n"},
      {"mp4-moovless-hole", [] {
         // The cut comes first and the hole is placed by the length of the cut file, because the
         // query works out the middle from the size of the input it was given.
         const std::string cut = moovlessMp4();
         Bytes bytes = readFileBytes(cut);
         zeroRange(bytes, bytes.size() / 2, 8000);
         return saveScratch("report-holed-moovless.mp4", bytes);
       },
       {"-i"}, 0,
       "r['input']['index'];any(h['offset'] < r['input']['size'] // 2 + 8000 and "
       "h['offset'] + h['length'] > r['input']['size'] // 2 for h in r['damage']['holes'])",
       "0\nTrue\n"},
      {"refused", div3Mp3Clip, {"-k", "9999"}, 1,
       "r['outcome']['result'];r['outcome']['exit_status'];r['outcome']['reason'];r['output']['preview']",
       "refused\n1\nThere are less than 9999 keyframes in this file; it has 8.\nNone\n"},
      {"switch-refused", div3Mp3Clip, {"-x"}, 1, "r['outcome']['reason'];r['input']",
       "Unrecognised switch: -x\n{}\n"},
      {"info-avi", div3Mp3Clip, {"-i", "-a"}, 0,
       "r['mode'];r['outcome']['result'];r['output'];"
       "r['counters']['preview_frames'] == r['counters']['frames_kept'] > 190;"
       "abs(r['counters']['preview_seconds'] - r['counters']['frames_kept'] / r['frame_rate']['fps']) < 1e-6",
       "info\ninfo\n{'preview': None, 'sheet': None}\nTrue\nTrue\n"},
      {"info-matroska", mkvClip, {"-i"}, 0,
       "r['input']['container'];r['input']['index'];r['codec']['name'];r['picture_size']['how'];"
       "r['counters']['preview_frames']",
       "Matroska\n1\nh264\nheader\n75\n"},
      {"matroska-hole", [] {
         Bytes bytes = readFileBytes(mkvClip());
         zeroRange(bytes, bytes.size() / 2, 8000);
         return saveScratch("report-holed.mkv", bytes);
       },
       {"-i"}, 0,
       "any(h['offset'] < r['input']['size'] // 2 + 8000 and h['offset'] + h['length'] > r['input']['size'] // 2 "
       "for h in r['damage']['holes']);r['counters']['holes'] >= 1",
       "True\nTrue\n"},
  };
  // The paths come first, then the switches of the case, then -j. Each case has a fresh directory,
  // so a report left by an earlier run cannot be read in place of this one's.
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = c.input();
    // An assertion here ends the whole test, later cases included, while the expectations below
    // let the next case go on.
    ASSERT_FALSE(input.empty());
    const std::string dir = freshDir(std::string("report-") + c.name);
    std::vector<std::string> args = {input, dir + "/out.avi"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {"-j", dir + "/run.json"});
    const CommandResult run = runKinotrail(args);
    EXPECT_EQ(run.status, c.status) << run.output;
    const CommandResult checked = checkReport(dir + "/run.json", c.query);
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The text is compared whole, so a missing, extra or reordered line fails as well as a wrong
    // value.
    EXPECT_EQ(checked.output, c.expected);
  }
}

// Standard output and standard error of one run, apart.
struct SplitOutput {
  int status = -1;
  std::string out;
  std::string err;
};
// The shell sends the two streams to files in `dir`, which are then read back byte for byte. The
// shell changes to `dir` first, so a relative output name lands there, while the binary and the
// input need absolute paths. Input from /dev/null means no terminal is there to be asked anything.
SplitOutput runApart(const std::vector<std::string>& args, const std::string& dir) {
  std::string line = shellQuote(KINOTRAIL_BINARY);
  for (const std::string& arg : args) line += " " + shellQuote(arg);
  const CommandResult run = runCommand("cd " + shellQuote(dir) + " && " + line + " >stdout 2>stderr </dev/null");
  const Bytes out = readFileBytes(dir + "/stdout");
  const Bytes err = readFileBytes(dir + "/stderr");
  return {run.status, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}

TEST(JsonReportRun, OnStandardOutputLeavesTheConsoleTextToStandardErrorUnchanged) {
  struct Case {
    const char* name;
    std::function<std::string()> input;
    std::vector<std::string> switches;
  };
  const std::vector<Case> cases = {
      {"avi", div3Mp3Clip, {"-a", "-t"}},
      {"mp4", moovlessMp4, {"-a"}},
      {"refused", div3Mp3Clip, {"-k", "9999"}},
      {"info", mkvClip, {"-i"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = c.input();
    const std::string plainDir = freshDir(std::string("console-plain-") + c.name);
    const std::string jsonDir = freshDir(std::string("console-json-") + c.name);
    // The output name is relative, so both runs get the same text for it and console lines that
    // name it can match although the directories differ.
    std::vector<std::string> args = {input, "out.avi"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    // The plain run must come before -j is added to the shared argument list.
    const SplitOutput plain = runApart(args, plainDir);
    args.insert(args.end(), {"-j", "-"});
    const SplitOutput json = runApart(args, jsonDir);
    EXPECT_EQ(json.status, plain.status);
    // With "-j -" the report takes standard output, and what the plain run prints there must
    // appear unchanged on standard error.
    EXPECT_EQ(json.err, plain.out);
    EXPECT_EQ(plain.err, "");
    ASSERT_FALSE(json.out.empty());
    // Nothing may come ahead of the report, or a reader of the pipe could not parse it.
    EXPECT_EQ(json.out.front(), '{');
    const Bytes report(json.out.begin(), json.out.end());
    const CommandResult checked = checkReport(saveScratch(std::string("stdout-") + c.name + ".json", report),
                                              "r['outcome']['exit_status']");
    // The status told in the report must be the one the process really ended with, for the refused
    // case too.
    EXPECT_EQ(checked.output, std::to_string(plain.status) + "\n");
  }
}

TEST(JsonReportRun, TellsAPieceLostInsideAChunkWhereItLies) {
  // A download piece lost inside a keyframe whose tags and size survived.
  const std::vector<IndexedChunk> index = readAviIndex(div3Mp3Clip());
  // Looks for the first keyframe over 4000 bytes. From its middle there are then more than 1000
  // bytes left, so the zeroed piece stays inside the chunk: with a size of 4001 it covers payload
  // bytes 2000 to 2999.
  std::size_t keyframe = 0;
  while (keyframe < index.size() && !(index[keyframe].keyframe() && index[keyframe].size > 4000)) ++keyframe;
  // If no keyframe is large enough, the search ends at index.size() and the test stops before it
  // reads past the index.
  ASSERT_LT(keyframe, index.size());
  Bytes bytes = readFileBytes(div3Mp3Clip());
  // The 8 bytes skipped are the chunk's tag and size, which must survive.
  const std::uint64_t lost = index[keyframe].tagOffset + 8 + index[keyframe].size / 2;
  zeroRange(bytes, lost, 1000);
  const std::string input = saveScratch("report-piece.avi", bytes);
  const std::string dir = freshDir("report-piece");
  const CommandResult run = runKinotrail({input, dir + "/out.avi", "-j", dir + "/run.json"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The hole may be told wider than the loss: it has to start at or before it and end at most 16
  // bytes after it. For a loss at 10000 to 11000, an end at 11006 passes and one at 11017 does
  // not.
  const std::string first = std::to_string(lost), last = std::to_string(lost + 1000);
  const CommandResult checked =
      checkReport(dir + "/run.json", "[(h['inside_chunk'], h['offset'] <= " + first + " and " + last +
                                         " <= h['offset'] + h['length'] <= " + last + " + 16) for h in "
                                         "r['damage']['holes']]");
  // The list must hold a single pair, so a second hole reported anywhere fails the test too.
  EXPECT_EQ(checked.output, "[(1, True)]\n") << checked.output;
}

TEST(InfoRun, WritesNothing) {
  // -t and an existing output name change nothing: neither the preview nor
  // its sheet is made, and the older files stay as they were.
  const std::string dir = freshDir("info-nothing");
  const Bytes older = {'o', 'l', 'd'};
  saveScratch("info-nothing/out.avi", older);
  // The first run names an output and asks for a sheet; the other two give no output name at all,
  // which -i allows.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{div3Mp3Clip(), dir + "/out.avi", "-i", "-t", "-a"},
        std::vector<std::string>{div3Mp3Clip(), "-i"}, std::vector<std::string>{moovlessMp4(), "-i"}}) {
    const CommandResult run = runKinotrail(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Nothing was written (-i): a preview would keep "), std::string::npos) << run.output;
    // The full listing is compared, so a leftover temporary file would fail this as well.
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.avi"});
    EXPECT_EQ(readFileBytes(dir + "/out.avi"), older);
    EXPECT_FALSE(exists(dir + "/out.png"));
  }
}

TEST(InfoRun, KeepsWhatAPreviewKeeps) {
  // What -i counts is what a preview of the same switches holds.
  const std::string dir = freshDir("info-keeps");
  Bytes bytes = readFileBytes(div3Mp3Clip());
  // The hole puts damage into the clip, so the comparison covers more than an intact file would
  // show.
  zeroRange(bytes, bytes.size() / 3, 40000);
  const std::string input = saveScratch("info-keeps.avi", bytes);
  // Each set of switches is run twice, once writing a preview and once with -i and no output name.
  for (const std::vector<std::string>& switches : {std::vector<std::string>{"-a"}, {"-a", "-l"}, {"-k", "3", "-n", "2"}}) {
    std::vector<std::string> written = {input, dir + "/out.avi", "-j", dir + "/written.json"};
    written.insert(written.end(), switches.begin(), switches.end());
    std::vector<std::string> info = {input, "-i", "-j", dir + "/info.json"};
    info.insert(info.end(), switches.begin(), switches.end());
    ASSERT_EQ(runKinotrail(written).status, 0);
    ASSERT_EQ(runKinotrail(info).status, 0);
    // Every counter alike, and the frames the preview says it holds.
    const std::string frames = runCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                          "stream=nb_frames -of csv=p=0 " + shellQuote(dir + "/out.avi")).output;
    // The path of the second report is made from the first by swapping the file name. The preview_
    // counters are left out on the info side alone, so the written run's report must not hold
    // them.
    const CommandResult checked = checkReport(
        dir + "/info.json",
        "{k: v for k, v in r['counters'].items() if not k.startswith('preview_')} == "
        "json.load(open(sys.argv[1].replace('info.json', 'written.json')))['counters'];"
        "r['counters']['preview_frames']");
    // The text from ffprobe already ends in a newline, so it stands as the second printed line.
    EXPECT_EQ(checked.output, "True\n" + frames) << checked.output;
  }
}

TEST(JsonReportRun, ANameOfAnyBytesIsEscapedAndTheReportStaysValid) {
  const std::string dir = freshDir("report-name");
  // The name holds a byte that is not valid UTF-8, a control character and double quotes, each of
  // which would break the JSON if copied as it is.
  const std::string input = dir + "/clip\xFF\x01\"name\".avi";
  ASSERT_EQ(runCommand("cp " + shellQuote(div3Mp3Clip()) + " " + shellQuote(input)).status, 0);
  const CommandResult run = runKinotrail({input, dir + "/out.avi", "-n", "1", "-j", dir + "/run.json"});
  EXPECT_EQ(run.status, 0) << run.output;
  const Bytes report = readFileBytes(dir + "/run.json");
  // This looks at the raw text of the report, where byte 0xFF has become the escape for code point
  // U+00FF.
  EXPECT_NE(std::string(report.begin(), report.end()).find("/clip\\u00FF\\u0001\\\"name\\\".avi\""),
            std::string::npos);
  // Once parsed, the escapes must give back one character for each byte of the name.
  const CommandResult checked = checkReport(dir + "/run.json", "r['input']['path'].endswith('clip\\xff\\x01\"name\".avi')");
  EXPECT_EQ(checked.output, "True\n") << checked.output;
}

TEST(JsonReportRun, IsNotWrittenOverTheInputOrTheOutput) {
  const std::string dir = freshDir("report-clash");
  const std::string input = dir + "/in.avi";
  ASSERT_EQ(runCommand("cp " + shellQuote(div3Mp3Clip()) + " " + shellQuote(input)).status, 0);
  // The input is a copy, so if the report did overwrite it, the shared clip would stay intact for
  // other tests.
  const Bytes before = readFileBytes(input);
  for (const std::string& report : {input, dir + "/out.avi"}) {
    const CommandResult run = runKinotrail({input, dir + "/out.avi", "-j", report});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("The report file " + report + " is the run's "), std::string::npos) << run.output;
  }
  EXPECT_EQ(readFileBytes(input), before);
  // The refusal has to come before any file is made: neither a preview nor a report is there.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"in.avi"});
}

}  // namespace
