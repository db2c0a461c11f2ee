// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/parameter_search_report.h"

#include <string>

#include "run/run_report.h"

namespace {

// Turns the result of a parameter set search into report lines: one refusal when nothing was
// found, else a line on the sets and, if any values were taken by default, a second one naming
// them.
constexpr ReportLine kNoSetsFound{"parameter_sets_not_found", ReportTopic::Refusal,
                                  "No parameter sets were found under which the first keyframe decodes.\n", ""};
// Six names match the six values told, but the text prints only the first five; the dash is in the
// place of the settings suffix.
constexpr ReportLine kSetsFound{"parameter_sets_rebuilt", ReportTopic::PictureSize,
                                "Rebuilt parameter sets: %u x %u, %s, %u trial decodes%s.\n",
                                "width height entropy_coding trials - how"};
constexpr ReportLine kSetsDefaults{"parameter_sets_defaults", ReportTopic::Note, "Taken by default: %s.\n", "defaults"};

}  // namespace

bool tellParameterSearch(const H264ParameterSearch& search) {
  if (!search.found) {
    runReport().tell(kNoSetsFound);
    return false;
  }
  runReport().tell(kSetsFound, {search.width, search.height, search.sets.cabac ? "CABAC" : "CAVLC", search.trials,
                               search.fromSettings ? ", with the encoder's stated settings" : "",
                               "rebuilt parameter sets"});
  if (!search.defaults.empty()) {
    std::string defaults;
    // The comma goes between entries only: "a" and "b" give "a, b".
    for (const std::string& taken : search.defaults) defaults += (defaults.empty() ? "" : ", ") + taken;
    runReport().tell(kSetsDefaults, {defaults});
  }
  return true;
}
