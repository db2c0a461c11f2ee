// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/replace_consent.h"

#include <unistd.h>

#include <cstdio>

#include "writer/preview_signature.h"

namespace {

// The answers that replace the file; any other line, or none, keeps it.
bool isYes(int answer) { return answer == 'y' || answer == 'Y'; }

constexpr ReportLine kReplaceQuestion{"replace_question", ReportTopic::Question,
                                      "%s exists and is not a preview made by Kinotrail. Replace it? [y/N] ", "path"};
constexpr ReportLine kNoAnswer{"no_answer", ReportTopic::Note, "\n", ""};
constexpr ReportLine kOutputLeft{"output_left", ReportTopic::Refusal, "Output file %s left as it was.\n", "path"};

}  // namespace

bool consentToReplace(const std::string& path, Report& report) {
  if (::isatty(STDIN_FILENO) == 0 || isKinotrailPreview(path)) return true;
  report.tell(kReplaceQuestion, {path});
  const int answer = std::getchar();
  // The rest of the line, so that nothing of it is left for a later reader.
  for (int c = answer; c != '\n' && c != EOF;) c = std::getchar();
  if (answer == EOF) report.tell(kNoAnswer);
  if (isYes(answer)) return true;
  report.tell(kOutputLeft, {path});
  return false;
}
