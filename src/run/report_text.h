// SPDX-License-Identifier: GPL-2.0-or-later
// The console text of a report event: its line's printf format with the
// event's values in, taken in order by the format's conversions.
#pragma once

#include <string>

#include "common/report.h"

std::string reportText(const ReportLine& line, ReportValues values);

// The name of the `index`th value of `line` (its `fields`); empty past the
// last.
std::string reportFieldName(const ReportLine& line, std::size_t index);
