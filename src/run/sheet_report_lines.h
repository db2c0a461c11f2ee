// SPDX-License-Identifier: GPL-2.0-or-later
// What the contact sheet stages tell: the sheet written, or why there is none.
#pragma once

#include "common/report.h"

// Defines the messages for a contact sheet's outcome. The reasons for having no sheet share one
// event name and differ in text and, where a cause or codec is given, in fields; a failed write
// and a finished sheet have names of their own. Values must be passed in the order of the field
// list.
inline constexpr ReportLine kNoSheetSize{"no_sheet", ReportTopic::Note, "No contact sheet: the picture size is not known.\n",
                                  ""};
inline constexpr ReportLine kNoSheetReadBack{"no_sheet", ReportTopic::Note,
                                      "No contact sheet: the preview cannot be read back (%s).\n", "cause"};
inline constexpr ReportLine kNoSheetMemory{"no_sheet", ReportTopic::Note, "No contact sheet: not enough memory.\n", ""};
inline constexpr ReportLine kNoSheetKeyframes{"no_sheet", ReportTopic::Note,
                                       "No contact sheet: the preview holds no keyframes.\n", ""};
inline constexpr ReportLine kNoSheetDecoder{"no_sheet", ReportTopic::Note,
                                     "No contact sheet: there is no decoder for codec %s.\n", "codec"};
inline constexpr ReportLine kNoSheetLibrary{"no_sheet", ReportTopic::Note,
                                     "No contact sheet: libavcodec could not be loaded (%s).\n", "cause"};
inline constexpr ReportLine kNoSheetEncoder{"no_sheet", ReportTopic::Note, "No contact sheet: the PNG encoder failed.\n", ""};
inline constexpr ReportLine kSheetFailed{"sheet_failed", ReportTopic::Note, "Writing contact sheet %s failed: %s\n",
                                  "path cause"};
// The third field has no place in the text, so the count of dark pictures is named as a field
// without being printed.
inline constexpr ReportLine kSheetWritten{"sheet", ReportTopic::Output, "Contact sheet of %zu pictures written to %s.\n",
                                   "sheet_pictures sheet sheet_dark_pictures"};
// Here the dark count comes before the path, unlike in kSheetWritten, so the two lines cannot
// share one value list.
inline constexpr ReportLine kSheetWrittenDark{"sheet", ReportTopic::Output,
                                       "Contact sheet of %zu pictures (%zu not decodable) written to %s.\n",
                                       "sheet_pictures sheet_dark_pictures sheet"};
