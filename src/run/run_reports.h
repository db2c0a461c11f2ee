// SPDX-License-Identifier: GPL-2.0-or-later
// The reports one run keeps, as its command line asks: the console always;
// with -j the JSON report, written at the end of the run, whatever the
// outcome; and what -i says a preview would keep.
#pragma once

#include <string>

#include "run/json_report.h"
#include "run/run_report.h"

// The file -j names among the switches (after the two file names), read
// before the switches themselves so that a refusal of them is reported
// too; empty when there is none.
std::string reportPathAmong(int argc, const char* const* argv);

// What the copy kept, from the counters it tells.
class KeptSummary : public Report {
 public:
  void tell(const ReportLine& line, ReportValues values) override;

  bool copied() const { return copied_; }
  unsigned long long frames() const { return frames_ + dropped_; }  // kept and dropped
  double seconds() const { return seconds_; }

 private:
  bool copied_ = false;
  unsigned long long frames_ = 0;
  unsigned long long dropped_ = 0;
  double seconds_ = 0.0;
  double frameRate_ = 0.0;
};

// The console as the run shows it: with -i the line of the bytes written
// (into nothing) is left out.
class RunConsole : public Report {
 public:
  void tell(const ReportLine& line, ReportValues values) override;
  void leaveOutWritten() { infoOnly_ = true; }

 private:
  bool infoOnly_ = false;
};

class RunReports {
 public:
  // Makes the run report the console and, when `reportPath` is given, the
  // JSON report. For "-" standard output is kept for the report and the
  // console goes to standard error from here on.
  explicit RunReports(const std::string& reportPath);
  RunReports(const RunReports&) = delete;
  RunReports& operator=(const RunReports&) = delete;

  // Whether the report file would take the place of the run's input or
  // output; told so when it would.
  bool pathRefused(const std::string& inputPath, const std::string& outputPath);

  // -i: from here on the console leaves out what the copy writes into
  // nothing.
  void infoOnly() { console_.leaveOutWritten(); }
  // -i: tells what a preview would have kept.
  void tellKept();

  // Writes the JSON report for a run that ends so; a line tells when it
  // cannot be written.
  void finish(const RunEnding& ending);

 private:
  std::string path_;
  int reportFd_ = -1;  // standard output of before, for "-"
  RunConsole console_;
  JsonReport json_;
  KeptSummary kept_;
  ReportPair summaryAndJson_;
  ReportPair consoleAndSummary_;
  ReportPair all_;
};
