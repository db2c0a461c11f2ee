// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/codec_table.h"
#include "run/console_frame.h"
#include "run/run_plan.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kInputNameEmpty{"input_name_empty", ReportTopic::Refusal, "The input file name is empty.\n", ""};
constexpr ReportLine kOutputNameEmpty{"output_name_empty", ReportTopic::Refusal, "The output file name is empty.\n",
                                      ""};
constexpr ReportLine kSwitchRefused{"switch_refused", ReportTopic::Refusal, "%s", "text"};
constexpr ReportLine kCodecNameLength{"codec_name_length", ReportTopic::Note,
                                      "4cc code must be FOUR letters long, dumbass!\n", "given"};
constexpr ReportLine kKnownCodecs{"known_codecs", ReportTopic::Note, "Known codecs: %s.\n", "codecs"};
constexpr ReportLine kUnknownSwitch{"unknown_switch", ReportTopic::Refusal, "Unrecognised switch: -%c\n",
                                    "letter switch"};

}  // namespace

SwitchInteger readSwitchInteger(const char* text) {
  SwitchInteger read;
  const char* p = text;
  bool minus = false;
  if (*p == '+' || *p == '-') minus = *p++ == '-';
  if (*p == '\0') return read;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return read;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (read.magnitude > (kMax - digit) / 10) {
      read.overflow = true;
    } else {
      read.magnitude = read.magnitude * 10 + digit;
    }
  }
  read.number = true;
  read.negative = minus && (read.magnitude != 0 || read.overflow);
  return read;
}

std::optional<double> readSwitchNumber(const char* text) {
  std::string number(text);
  // 23,976 as many locales write 23.976; the point is what strtod reads.
  const auto comma = number.find(',');
  if (comma != std::string::npos && number.find_first_of(".,", comma + 1) == std::string::npos &&
      number.find('.') == std::string::npos) {
    number[comma] = '.';
  }
  if (number.empty() || std::isspace(static_cast<unsigned char>(number[0]))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str() || *end != '\0') return std::nullopt;
  return value;
}

bool fileNamesUsable(const char* input, const char* output) {
  if (*input == '\0') {
    runReport().tell(kInputNameEmpty);
    return false;
  }
  if (*output == '\0') {
    runReport().tell(kOutputNameEmpty);
    return false;
  }
  return true;
}

namespace {

// The largest value each integer switch takes: what its field holds, a
// keyframe number being positive and signed.
constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxKeyframeNumber = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMaxKeyframeLimit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxByteLimit = std::numeric_limits<std::uint64_t>::max();

// The arguments before the switches: the program, the input, the output.
constexpr int kFirstSwitchArgument = 3;

bool refuse(const char* message) {
  runReport().tell(kSwitchRefused, {message});
  printUsage();
  return false;
}

// The value of integer switch -`letter` from 1 to `max`; nothing, after the
// refusal, when the value is missing, not a whole number or out of range.
std::optional<std::uint64_t> integerValue(char letter, const char* value, std::uint64_t max) {
  const SwitchInteger read = value != nullptr ? readSwitchInteger(value) : SwitchInteger{};
  if (!read.number || (read.magnitude == 0 && !read.overflow)) {
    const std::string message = std::string("-") + letter + " must be followed by a non-zero number.\n";
    refuse(message.c_str());
    return std::nullopt;
  }
  if (read.negative || read.overflow || read.magnitude > max) {
    const std::string message = std::string("-") + letter + " must be followed by a number from 1 to " +
                                std::to_string(max) + ".\n";
    refuse(message.c_str());
    return std::nullopt;
  }
  return read.magnitude;
}

// -c: a name the table knows becomes its row's code; another four-letter
// value is kept as it is, for run setup to refuse; anything else is
// reported and leaves the codec as it was.
void takeCodecName(const char* value, Options& options) {
  if (value != nullptr) {
    if (const CodecInfo* row = findCodecByName(value)) {
      options.codec = row->code;
      return;
    }
    if (std::strlen(value) == 4) {
      options.codec = makeFourcc(value[0], value[1], value[2], value[3]);
      return;
    }
  }
  runReport().tell(kCodecNameLength, {value != nullptr ? value : ""});
  printKnownCodecs();
}

}  // namespace

void printKnownCodecs() { runReport().tell(kKnownCodecs, {knownCodecNames()}); }

bool parseSwitches(int argc, const char* const* argv, Options& options) {
  for (int i = kFirstSwitchArgument; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || std::strlen(arg) != 2) continue;
    // A switch's value is the next argument; it is looked at again in its own
    // turn, so a value such as -a is also taken as a switch.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::optional<std::uint64_t> integer;
    switch (arg[1]) {
      case 'c':
        takeCodecName(value, options);
        break;
      case 'h':
        if (!(integer = integerValue('h', value, kMaxSide))) return false;
        options.width = static_cast<std::uint16_t>(*integer);
        break;
      case 'v':
        if (!(integer = integerValue('v', value, kMaxSide))) return false;
        options.height = static_cast<std::uint16_t>(*integer);
        break;
      case 'r': {
        const std::optional<double> rate = value != nullptr ? readSwitchNumber(value) : std::nullopt;
        // Rates outside this range would only make a broken stream header.
        if (!rate || !usableFrameRate(*rate)) return refuse("-r must be followed by a non-zero number.\n");
        options.frameRate = *rate;
        break;
      }
      case 'k':
        if (!(integer = integerValue('k', value, kMaxKeyframeNumber))) return false;
        options.startKeyframe = static_cast<std::int32_t>(*integer);
        break;
      case 'n':
        if (!(integer = integerValue('n', value, kMaxKeyframeLimit))) return false;
        options.keyframeLimit = static_cast<std::uint32_t>(*integer);
        break;
      case 's':
        if (!(integer = integerValue('s', value, kMaxByteLimit))) return false;
        options.byteLimit = *integer;
        break;
      case 'f':
        options.forceDetection = true;
        break;
      case 'a':
        options.audioRequested = true;
        break;
      case 't':
        options.contactSheet = true;
        break;
      case 'l':
        options.keepTimeline = true;
        break;
      case 'j':
        if (value == nullptr || *value == '\0') {
          return refuse("-j must be followed by a file name for the report, or - for standard output.\n");
        }
        options.reportPath = value;
        break;
      case 'i':
        options.infoOnly = true;
        break;
      default:
        runReport().tell(kUnknownSwitch, {arg[1], std::string(arg)});
        printUsage();
        return false;
    }
  }
  if ((options.width == 0) != (options.height == 0)) {
    return refuse("-h and -v must be used as a pair: give both the width and the height.\n");
  }
  return true;
}
