// SPDX-License-Identifier: GPL-2.0-or-later
// The report the run tells its events to: the console, and beside it the
// JSON report when -j asks for one. The driver sets it up once; the stages
// of src/run tell it, and hand it down to the stages below as a parameter.
#pragma once

#include "common/report.h"

Report& runReport();

// The console renderer the run report starts as.
Report& consoleReport();

// From here on the run tells `report` (which must outlive the run).
void useRunReport(Report& report);

// Tells two reports every event, the first first.
class ReportPair : public Report {
 public:
  ReportPair(Report& first, Report& second) : first_(first), second_(second) {}
  void tell(const ReportLine& line, ReportValues values) override {
    first_.tell(line, values);
    second_.tell(line, values);
  }

 private:
  Report& first_;
  Report& second_;
};
