// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/container_refusal.h"

#include <cstdio>

#include "source/container_kind.h"

bool refuseOtherContainer(const InputFile& input) {
  const ContainerKind found = containerKindOf(input);
  const char* kind = containerKindName(found);
  if (kind == nullptr) return false;
  // ISO media has a reader of its own; one that reaches here had neither an
  // index nor media data that reader could take.
  if (found == ContainerKind::Mp4) {
    std::printf("The input file is %s, but neither its index (moov box) nor H.264 units with their parameter sets "
                "were found in it.\n",
                kind);
    return true;
  }
  std::printf("The input file is %s, not an AVI or MP4 file; Kinotrail previews AVI and MP4/MOV files only.\n",
              kind);
  return true;
}
