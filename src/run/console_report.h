// SPDX-License-Identifier: GPL-2.0-or-later
// The console renderer: every event's console text on standard output, as
// the run has always printed it; a question is flushed before its answer is
// read.
#pragma once

#include "common/report.h"

class ConsoleReport : public Report {
 public:
  void tell(const ReportLine& line, ReportValues values) override;
};
