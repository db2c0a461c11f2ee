// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/replace_consent.h"

#include <unistd.h>

#include <cstdio>

#include "writer/preview_signature.h"

namespace {

// The answers that replace the file; any other line, or none, keeps it.
bool isYes(int answer) { return answer == 'y' || answer == 'Y'; }

}  // namespace

bool consentToReplace(const std::string& path) {
  if (::isatty(STDIN_FILENO) == 0 || isKinotrailPreview(path)) return true;
  std::printf("%s exists and is not a preview made by Kinotrail. Replace it? [y/N] ", path.c_str());
  std::fflush(stdout);
  const int answer = std::getchar();
  // The rest of the line, so that nothing of it is left for a later reader.
  for (int c = answer; c != '\n' && c != EOF;) c = std::getchar();
  if (answer == EOF) std::printf("\n");
  if (isYes(answer)) return true;
  std::printf("Output file %s left as it was.\n", path.c_str());
  return false;
}
