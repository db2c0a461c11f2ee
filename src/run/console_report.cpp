// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/console_report.h"

#include <cstdio>

#include "run/report_text.h"

// Puts an event's console text on standard output; events without one are skipped, and only
// questions are flushed.
void ConsoleReport::tell(const ReportLine& line, ReportValues values) {
  if (line.console == nullptr) return;
  const std::string text = reportText(line, values);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (line.topic == ReportTopic::Question) std::fflush(stdout);
}
