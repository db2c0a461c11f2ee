#include "run/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
  bool ok;
  RunSettings settings;
  std::string out;
};

Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "KinotrailC");
  Parsed parsed{false, RunSettings{}, ""};
  testing::internal::CaptureStdout();
  parsed.ok = parseSwitches(static_cast<int>(args.size()), args.data(), parsed.settings);
  parsed.out = testing::internal::GetCapturedStdout();
  return parsed;
}

const char kUsageStart[] = "\nUsage: KinotrailC inputfilename outputfilename [-optional switches]\n";

}  // namespace

TEST(CommandLine, ReadsIntegersModuloTwoToThe32) {
  EXPECT_EQ(readSwitchInteger("  42xyz"), 42u);
  EXPECT_EQ(readSwitchInteger("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(readSwitchInteger("+7"), 7u);
  EXPECT_EQ(readSwitchInteger("abc"), 0u);
  EXPECT_EQ(readSwitchInteger("4294967296"), 0u);
  EXPECT_EQ(readSwitchInteger("4294967297"), 1u);
  EXPECT_DOUBLE_EQ(readSwitchNumber(" 23.976"), 23.976);
  EXPECT_DOUBLE_EQ(readSwitchNumber("2.5e1"), 25.0);
  EXPECT_DOUBLE_EQ(readSwitchNumber("fast"), 0.0);
}

TEST(CommandLine, AppliesEverySwitch) {
  const Parsed p = parse({"in.avi", "out.avi", "-c", "divx", "-h", "640", "-v", "480", "-r", "23.976", "-k", "12",
                          "-n", "-12", "-s", "1000", "-f", "-a", "-l"});
  ASSERT_TRUE(p.ok) << p.out;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.settings.codec, kCodecDivx);
  EXPECT_EQ(p.settings.width, 640);
  EXPECT_EQ(p.settings.height, 480);
  EXPECT_DOUBLE_EQ(p.settings.frameRate, 23.976);
  EXPECT_EQ(p.settings.startKeyframe, 12);
  EXPECT_EQ(p.settings.keyframeLimit, 0xFFFFFFF4u);
  EXPECT_EQ(p.settings.byteLimit, 1000u);
  EXPECT_TRUE(p.settings.forceDetection);
  EXPECT_TRUE(p.settings.audioRequested);
  EXPECT_TRUE(p.settings.keepTimeline);
}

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
      {{"in", "out", "-s", "4294967296"}, "-s must be followed by a non-zero number.\n"},
      {{"in", "out", "-x"}, "Unrecognised switch: -x\n"},
      {{"in", "out", "-F"}, "Unrecognised switch: -F\n"},
      // The value is looked at again as a switch of its own.
      {{"in", "out", "-k", "-3"}, "Unrecognised switch: -3\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.message;
    EXPECT_EQ(p.out.rfind(c.message + kUsageStart, 0), 0u) << p.out;
    EXPECT_NE(p.out.find("Please note that -h and -v must be used as a pair.\n"), std::string::npos);
  }
}

TEST(CommandLine, ValuesSeenAgainAndOddArguments) {
  // -k -3 stores -3 before the value ends the run as a switch.
  EXPECT_EQ(parse({"in", "out", "-k", "-3"}).settings.startKeyframe, -3);
  // -n -1 stores all ones (no limit), then -1 ends the run as a switch.
  const Parsed noLimit = parse({"in", "out", "-n", "-1"});
  EXPECT_EQ(noLimit.settings.keyframeLimit, 0xFFFFFFFFu);
  EXPECT_FALSE(noLimit.ok);
  // -k -12 is an ordinary value (three characters).
  const Parsed twelve = parse({"in", "out", "-k", "-12"});
  EXPECT_TRUE(twelve.ok);
  EXPECT_EQ(twelve.settings.startKeyframe, -12);
  // 65536 is non-zero, so it is accepted and cut to 16 bits.
  const Parsed wide = parse({"in", "out", "-h", "65536"});
  EXPECT_TRUE(wide.ok);
  EXPECT_EQ(wide.settings.width, 0);
  // -c -a: the wrong length is reported, and -a still counts as a switch.
  const Parsed codec = parse({"in", "out", "-c", "-a"});
  EXPECT_TRUE(codec.ok);
  EXPECT_EQ(codec.out, "4cc code must be FOUR letters long, dumbass!\n");
  EXPECT_EQ(codec.settings.codec, kCodecNull);
  EXPECT_TRUE(codec.settings.audioRequested);
  const Parsed five = parse({"in", "out", "-c", "div3x", "-c"});
  EXPECT_EQ(five.out, "4cc code must be FOUR letters long, dumbass!\n4cc code must be FOUR letters long, dumbass!\n");
  EXPECT_EQ(parse({"in", "out", "-c", "DIV3"}).settings.codec, makeFourcc("DIV3"));
  // Lone "-" and longer arguments are passed over; file names may be switches.
  const Parsed odd = parse({"-a", "-", "-ab", "-abc"});
  EXPECT_TRUE(odd.ok);
  EXPECT_EQ(odd.out, "");
  EXPECT_TRUE(odd.settings.audioRequested);
  // A switch given twice takes the later value.
  EXPECT_EQ(parse({"in", "out", "-h", "320", "-h", "640"}).settings.width, 640);
}
