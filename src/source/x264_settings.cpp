// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/x264_settings.h"

#include <cstdlib>
#include <cstring>

#include "source/h264_nal_units.h"

namespace {

// Finds the settings text x264 leaves in an SEI unit and splits it into a map of names and values.
// Units without the banner, or without the options mark after it, are passed over; the first with
// both ends the search. Values stay text until number converts one.
constexpr char kBanner[] = "x264 - core ";
constexpr char kOptionsMark[] = "options: ";
// The whole settings text is some hundred bytes; the SEI is read this far.
constexpr std::size_t kMaxSeiRead = 4096;

}  // namespace

double X264Settings::number(const char* name, double fallback) const {
  const auto it = options.find(name);
  if (it == options.end()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  // strtod leaves end at the start when it reads no number. Text after a number is ignored, so
  // "1:0:0" gives 1.
  return end == it->second.c_str() ? fallback : value;
}

X264Settings findX264Settings(const std::uint8_t* picture, std::size_t length) {
  X264Settings settings;
  NalWalker walker(picture, length);
  NalUnit unit;
  while (walker.next(unit)) {
    if (unit.type() != kNalSei) continue;
    const std::vector<std::uint8_t> rbsp = nalPayloadRbsp(unit, kMaxSeiRead);
    const std::string text(rbsp.begin(), rbsp.end());
    const std::size_t banner = text.find(kBanner);
    if (banner == std::string::npos) continue;
    const std::size_t marked = text.find(kOptionsMark, banner);
    if (marked == std::string::npos) continue;
    // The text ends at its terminating zero.
    const std::size_t from = marked + std::strlen(kOptionsMark);
    // Without a zero, find gives npos and min picks the text's size.
    const std::size_t to = std::min(text.find('\0', from), text.size());
    std::size_t at = from;
    while (at < to) {
      std::size_t space = text.find(' ', at);
      if (space == std::string::npos || space > to) space = to;
      const std::string pair = text.substr(at, space - at);
      const std::size_t equals = pair.find('=');
      // Splits at the first equals sign; a word without one is dropped, and a repeated name keeps
      // its last value.
      if (equals != std::string::npos) settings.options[pair.substr(0, equals)] = pair.substr(equals + 1);
      at = space + 1;
    }
    settings.found = true;
    return settings;
  }
  return settings;
}
