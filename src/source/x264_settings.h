// SPDX-License-Identifier: GPL-2.0-or-later
// The settings x264 states in its first picture: an SEI message of type
// user_data_unregistered whose text reads "x264 - core N ... options: "
// followed by name=value pairs. They say most of what the stream's
// parameter sets held: entropy coder, 8x8 transform, reference count,
// B-frames, weighted prediction, chroma QP offset and the rate control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct X264Settings {
  bool found = false;
  std::map<std::string, std::string> options;

  // The option's value as a number, or `fallback` when it is not stated.
  double number(const char* name, double fallback) const;
  bool stated(const char* name) const { return options.count(name) != 0; }
};

// The settings in the SEI units of `picture` (an Annex B access unit);
// found is false when none of its SEI units holds them.
X264Settings findX264Settings(const std::uint8_t* picture, std::size_t length);
