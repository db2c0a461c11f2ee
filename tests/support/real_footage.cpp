// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/real_footage.h"

#include <sys/stat.h>

namespace {
// Turns an example clip's name into its full path, or an empty string unless a regular file is
// found there.
constexpr const char* kExampleDataDir = "/usr/share/doc/opencv-doc/examples/data/";
}

std::string realFootage(const std::string& name) {
  const std::string path = kExampleDataDir + name;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}
