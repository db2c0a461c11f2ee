// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON renderer: files every event's values under its line's topic
// (doc/KinotrailC.1 lists the fields), keeps the events in order, and
// gives the whole report once the run's outcome is known.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/report.h"

// The version of the report's layout; raised when a field changes meaning
// or goes.
constexpr int kJsonReportVersion = 1;

// How the run ended, for the report's "outcome".
struct RunEnding {
  int exitStatus = 0;
  bool infoOnly = false;      // -i: nothing was to be written
  bool outOfMemory = false;
};

class JsonReport : public Report {
 public:
  void tell(const ReportLine& line, ReportValues values) override;

  // The report, ended with `ending`.
  std::string text(const RunEnding& ending) const;

 private:
  // Fields in the order they were first set, each value already JSON.
  using Object = std::vector<std::pair<std::string, std::string>>;
  static void set(Object& object, const std::string& name, std::string json);
  static std::string render(const Object& object);

  Object input_;
  Object codec_;
  Object size_;
  Object rate_;
  Object audio_;
  Object counters_;
  Object output_;
  std::vector<Object> evidence_;
  std::vector<Object> holes_;
  std::vector<Object> events_;
  std::string reason_;
};

// Writes `text` to `path` through a new file beside it that takes the name
// when whole, so that `path` holds a whole report or what it held before;
// `failure` says why not.
bool writeReportFile(const std::string& path, const std::string& text, std::string& failure);
