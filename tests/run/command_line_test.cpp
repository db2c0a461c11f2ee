// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Runs the command line parser inside the test program and compares both the settings it fills in
// and the exact text it prints. The switch tests go through parse(), which adds the program name,
// captures standard output around parseSwitches and hands back the verdict, the settings and the
// text as one Parsed. The number readers and the file name check are called directly. Each parse
// starts from fresh Options, so no setting carries over from one case to the next.
struct Parsed {
  bool ok;
  Options options;
  std::string out;
};

// The list is taken by value so the program name can be put in front, which moves the two file
// names to places 1 and 2 and the switches to 3 onward. Options come back even when parsing fails,
// so a test can see what a refused value left behind.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "KinotrailC");
  Parsed parsed{false, Options{}, ""};
  // GoogleTest allows one capture of standard output at a time, so it has to be closed again
  // before the next parse.
  testing::internal::CaptureStdout();
  parsed.ok = parseSwitches(static_cast<int>(args.size()), args.data(), parsed.options);
  parsed.out = testing::internal::GetCapturedStdout();
  return parsed;
}

// Only the beginning of the usage text, so its later lines can change without touching the tests
// here.
const char kUsageStart[] = "\nUsage: KinotrailC inputfilename outputfilename [-optional switches]\n";
// Compared whole, order and capitals included, so a change to the printed codec names must be made
// here too. It is a std::string so that literals can be joined to it with +.
const std::string kKnownLine =
    "Known codecs: div3, div4, mp42, divx, xvid, mpeg4, mp4v, h264, mjpg, DIV3, MP43, DIV5, DIV6, MPG3, AP41, DIV4, "
    "MP42, XVID, DX50, FMP4, DIVX, MP4S, M4S2, XVIX, 3IV2, H264, X264, AVC1, DAVC, VSSH, MJPG, AVRN, DMB1, JPEG.\n";

}  // namespace

// The entire argument has to be the number: a leading space or trailing letters refuse it rather
// than giving the part that could be read.
TEST(CommandLine, ReadsWholeArgumentsAsNumbers) {
  struct IntegerCase {
    const char* text;
    bool number, negative, overflow;
    std::uint64_t magnitude;
  };
  // The edges are minus zero, which does not count as negative, and 18446744073709551615, the
  // largest 64-bit value; one more is still a number but sets overflow.
  const std::vector<IntegerCase> integers = {
      {"42", true, false, false, 42},
      {"+7", true, false, false, 7},
      {"-1", true, true, false, 1},
      {"-0", true, false, false, 0},
      {"4294967296", true, false, false, 4294967296u},
      {"18446744073709551615", true, false, false, 18446744073709551615u},
      {"18446744073709551616", true, false, true, 1844674407370955161u},
      {"42xyz", false, false, false, 0},
      {"  42", false, false, false, 0},
      {"25fps", false, false, false, 0},
      {"", false, false, false, 0},
      {"-", false, false, false, 0},
  };
  for (const auto& c : integers) {
    const SwitchInteger read = readSwitchInteger(c.text);
    EXPECT_EQ(read.number, c.number) << c.text;
    // For text that is no number, the other fields are left unchecked.
    if (!c.number) continue;
    EXPECT_EQ(read.negative, c.negative) << c.text;
    EXPECT_EQ(read.overflow, c.overflow) << c.text;
    // After an overflow the magnitude is not compared, so the figure in that row is not a promise.
    if (!c.overflow) {
      EXPECT_EQ(read.magnitude, c.magnitude) << c.text;
    }
  }
  struct NumberCase {
    const char* text;
    std::optional<double> value;
  };
  // A single comma serves as the decimal mark, so 23,976 reads as 23.976. A second comma, or a
  // comma together with a point, refuses the text.
  const std::vector<NumberCase> numbers = {
      {"23.976", 23.976}, {"23,976", 23.976}, {"2.5e1", 25.0},       {"-25", -25.0},
      {"25fps", {}},      {"fast", {}},       {" 25", {}},           {"1,000,000", {}},
      {"2,5.0", {}},      {"", {}},
  };
  for (const auto& c : numbers) {
    const std::optional<double> read = readSwitchNumber(c.text);
    // This has to stop the test on a mismatch, since the comparison below dereferences the result.
    ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_DOUBLE_EQ(*read, *c.value) << c.text;
    }
  }
}

TEST(CommandLine, EmptyFileNamesAreRefused) {
  struct Case {
    const char* input;
    const char* output;
    const char* message;
  };
  const std::vector<Case> cases = {{"in.avi", "out.avi", ""},
                                   {"in.avi", "", "The output file name is empty.\n"},
                                   {"", "out.avi", "The input file name is empty.\n"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const bool usable = fileNamesUsable(c.input, c.output);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // A row with no message is a usable pair, so the expected verdict follows from the message and
    // needs no field.
    EXPECT_EQ(usable, *c.message == '\0');
  }
}

TEST(CommandLine, AppliesEverySwitch) {
  // The two limits sit at the 32-bit edge: 4294967295 is the largest keyframe limit, and
  // 4294967296 bytes shows that the byte limit is wider than 32 bits.
  const Parsed p = parse({"in.avi", "out.avi", "-c", "divx", "-h", "640", "-v", "480", "-r", "23.976", "-k", "12",
                          "-n", "4294967295", "-s", "4294967296", "-f", "-a", "-l"});
  ASSERT_TRUE(p.ok) << p.out;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.options.codec, kCodecDivx);
  EXPECT_EQ(p.options.width, 640);
  EXPECT_EQ(p.options.height, 480);
  EXPECT_DOUBLE_EQ(p.options.frameRate, 23.976);
  EXPECT_EQ(p.options.startKeyframe, 12);
  EXPECT_EQ(p.options.keyframeLimit, 0xFFFFFFFFu);
  EXPECT_EQ(p.options.byteLimit, 4294967296u);
  EXPECT_TRUE(p.options.forceDetection);
  EXPECT_TRUE(p.options.audioRequested);
  EXPECT_TRUE(p.options.keepTimeline);
}

// Letter case makes no difference to these names, with divx against DIVX as the exception: they
// lead to different codecs.
TEST(CommandLine, CodecNamesUsersSee) {
  struct Case {
    const char* name;
    fourcc codec;
  };
  const Case cases[] = {
      {"XVID", kCodecXvid}, {"xvid", kCodecXvid}, {"DX50", kCodecXvid}, {"dx50", kCodecXvid},
      {"DIVX", kCodecXvid}, {"FMP4", kCodecXvid}, {"MP4V", kCodecXvid}, {"mp4v", kCodecXvid},
      {"mpeg4", kCodecXvid}, {"MPEG4", kCodecXvid}, {"H264", kCodecH264}, {"h264", kCodecH264},
      {"AVC1", kCodecH264}, {"x264", kCodecH264}, {"MJPG", kCodecMjpg}, {"DIV3", kCodecDiv3},
      {"Div3", kCodecDiv3}, {"DIV4", kCodecDiv4}, {"MP42", kCodecMp42},
      // The DivX 4 row by its own name; DIVX in capitals is what later writers tag.
      {"divx", kCodecDivx},
  };
  for (const Case& c : cases) {
    const Parsed p = parse({"in", "out", "-c", c.name});
    EXPECT_TRUE(p.ok) << c.name;
    EXPECT_EQ(p.out, "") << c.name;
    EXPECT_EQ(fourccText(p.options.codec), fourccText(c.codec)) << c.name;
  }
}

// Text that is no number, or zero, gets the non-zero message; a whole number outside the switch's
// range gets the message naming that range. So -v 0 and -v -480 fail differently, while -r answers
// -25 with the non-zero message.
TEST(CommandLine, FatalSwitchValues) {
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"in", "out", "-h"}, "-h must be followed by a non-zero number.\n"},
      {{"in", "out", "-v", "0"}, "-v must be followed by a non-zero number.\n"},
      {{"in", "out", "-r", "fast"}, "-r must be followed by a non-zero number.\n"},
      {{"in", "out", "-r", "-25"}, "-r must be followed by a non-zero number.\n"},
      {{"in", "out", "-r", "inf"}, "-r must be followed by a non-zero number.\n"},
      {{"in", "out", "-k", "x"}, "-k must be followed by a non-zero number.\n"},
      {{"in", "out", "-n", "0"}, "-n must be followed by a non-zero number.\n"},
      {{"in", "out", "-s", "0x10"}, "-s must be followed by a non-zero number.\n"},
      {{"in", "out", "-r", "25fps"}, "-r must be followed by a non-zero number.\n"},
      {{"in", "out", "-h", "640px"}, "-h must be followed by a non-zero number.\n"},
      {{"in", "out", "-h", "70000"}, "-h must be followed by a number from 1 to 65535.\n"},
      {{"in", "out", "-v", "-480"}, "-v must be followed by a number from 1 to 65535.\n"},
      {{"in", "out", "-k", "3000000000"}, "-k must be followed by a number from 1 to 2147483647.\n"},
      {{"in", "out", "-k", "-3"}, "-k must be followed by a number from 1 to 2147483647.\n"},
      {{"in", "out", "-n", "4294967296"}, "-n must be followed by a number from 1 to 4294967295.\n"},
      {{"in", "out", "-s", "18446744073709551616"}, "-s must be followed by a number from 1 to 18446744073709551615.\n"},
      {{"in", "out", "-x"}, "Unrecognised switch: -x\n"},
      {{"in", "out", "-F"}, "Unrecognised switch: -F\n"},
      // The value is looked at again as a switch of its own.
      {{"in", "out", "-c", "-x"}, "4cc code must be FOUR letters long, dumbass!\n" + kKnownLine + "Unrecognised switch: -x\n"},
      {{"in", "out", "-h", "640"}, "-h and -v must be used as a pair: give both the width and the height.\n"},
      {{"in", "out", "-v", "480", "-a"}, "-h and -v must be used as a pair: give both the width and the height.\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.message;
    // Searching backwards from position 0 can match only at the start, so nothing may be printed
    // before the message, and the usage must follow it directly.
    EXPECT_EQ(p.out.rfind(c.message + kUsageStart, 0), 0u) << p.out;
    EXPECT_NE(p.out.find("Please note that -h and -v must be used as a pair.\n"), std::string::npos);
  }
}

TEST(CommandLine, ValuesSeenAgainAndOddArguments) {
  // A refused value leaves the setting as it was.
  const Parsed noLimit = parse({"in", "out", "-n", "-1"});
  EXPECT_FALSE(noLimit.ok);
  EXPECT_EQ(noLimit.options.keyframeLimit, 0xFFFFFFFFu);
  // -c -a: the wrong length is reported, and -a still counts as a switch.
  const Parsed codec = parse({"in", "out", "-c", "-a"});
  // A codec name of the wrong length is reported but not fatal: parsing goes on, and no usage text
  // follows.
  EXPECT_TRUE(codec.ok);
  EXPECT_EQ(codec.out, "4cc code must be FOUR letters long, dumbass!\n" + kKnownLine);
  EXPECT_EQ(codec.options.codec, kCodecNull);
  EXPECT_TRUE(codec.options.audioRequested);
  const Parsed five = parse({"in", "out", "-c", "div3x", "-c"});
  const std::string refused = "4cc code must be FOUR letters long, dumbass!\n" + kKnownLine;
  // The refusal appears twice, once for the five letters of div3x and once for the last -c, which
  // has no value after it.
  EXPECT_EQ(five.out, refused + refused);
  EXPECT_EQ(five.options.codec, kCodecNull);
  // An unknown four-letter code is kept, for run setup to refuse.
  EXPECT_EQ(parse({"in", "out", "-c", "WMV3"}).options.codec, makeFourcc("WMV3"));
  // The file names are never switches; lone "-" and longer arguments are
  // passed over.
  const Parsed odd = parse({"-a", "-t", "-", "-ab", "-abc"});
  // Here -a and -t stand where the file names belong, so neither turns anything on. Unlike an
  // unknown single letter such as -x, the remaining three arguments neither print anything nor
  // fail the parse.
  EXPECT_TRUE(odd.ok);
  EXPECT_EQ(odd.out, "");
  EXPECT_FALSE(odd.options.audioRequested);
  EXPECT_FALSE(odd.options.contactSheet);
  // A switch given twice takes the later value.
  EXPECT_EQ(parse({"in", "out", "-h", "320", "-h", "640"}).options.width, 640);
}
