// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/container_refusal.h"

#include <cstdio>

#include "source/container_kind.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kNothingInMp4{"mp4_without_index_or_units", ReportTopic::Refusal,
                                   "The input file is %s, but neither its index (moov box) nor H.264 units with their "
                                   "parameter sets were found in it.\n",
                                   "kind container"};
constexpr ReportLine kOtherContainer{"other_container", ReportTopic::Refusal,
                                     "The input file is %s, not an AVI or MP4 file; Kinotrail previews AVI and MP4/MOV "
                                     "files only.\n",
                                     "kind container"};

}  // namespace

bool refuseOtherContainer(const InputFile& input) {
  const ContainerKind found = containerKindOf(input);
  const char* kind = containerKindName(found);
  if (kind == nullptr) return false;
  // ISO media has a reader of its own; one that reaches here had neither an
  // index nor media data that reader could take.
  if (found == ContainerKind::Mp4) {
    runReport().tell(kNothingInMp4, {kind, kind});
    return true;
  }
  runReport().tell(kOtherContainer, {kind, kind});
  return true;
}
