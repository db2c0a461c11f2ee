#include "run/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/console_frame.h"

std::uint32_t readSwitchInteger(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
  return negative ? 0u - value : value;
}

double readSwitchNumber(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end == text ? 0.0 : value;
}

namespace {

// The frame rates -r accepts: every one gives a rate / scale pair of 32-bit
// values that players read.
constexpr double kMinFrameRate = 0.001;
constexpr double kMaxFrameRate = 1000000.0;

bool refuse(const char* message) {
  std::printf("%s", message);
  printUsage();
  return false;
}

}  // namespace

bool parseSwitches(int argc, const char* const* argv, RunSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || std::strlen(arg) != 2) continue;
    // A switch's value is the next argument; it is looked at again in its own
    // turn, so a value such as -3 is also taken as a switch.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const std::uint32_t integer = value != nullptr ? readSwitchInteger(value) : 0;
    switch (arg[1]) {
      case 'c':
        if (value != nullptr && std::strlen(value) == 4) {
          settings.codec = makeFourcc(value[0], value[1], value[2], value[3]);
        } else {
          std::printf("4cc code must be FOUR letters long, dumbass!\n");
        }
        break;
      case 'h':
        if (integer == 0) return refuse("-h must be followed by a non-zero number.\n");
        settings.width = static_cast<std::uint16_t>(integer);
        break;
      case 'v':
        if (integer == 0) return refuse("-v must be followed by a non-zero number.\n");
        settings.height = static_cast<std::uint16_t>(integer);
        break;
      case 'r': {
        const double rate = value != nullptr ? readSwitchNumber(value) : 0.0;
        // Rates outside this range would only make a broken stream header.
        if (!(rate >= kMinFrameRate && rate <= kMaxFrameRate)) {
          return refuse("-r must be followed by a non-zero number.\n");
        }
        settings.frameRate = rate;
        break;
      }
      case 'k':
        if (integer == 0) return refuse("-k must be followed by a non-zero number.\n");
        settings.startKeyframe = static_cast<std::int32_t>(integer);
        break;
      case 'n':
        if (integer == 0) return refuse("-n must be followed by a non-zero number.\n");
        settings.keyframeLimit = integer;
        break;
      case 's':
        if (integer == 0) return refuse("-s must be followed by a non-zero number.\n");
        settings.byteLimit = integer;
        break;
      case 'f':
        settings.forceDetection = true;
        break;
      case 'a':
        settings.audioRequested = true;
        break;
      case 't':
        settings.contactSheet = true;
        break;
      case 'l':
        settings.keepTimeline = true;
        break;
      default:
        std::printf("Unrecognised switch: -%c\n", arg[1]);
        printUsage();
        return false;
    }
  }
  return true;
}
