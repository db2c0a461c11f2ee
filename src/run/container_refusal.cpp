// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/container_refusal.h"

#include <cstdio>

#include "source/container_kind.h"

bool refuseOtherContainer(const InputFile& input) {
  const char* kind = containerKindName(containerKindOf(input));
  if (kind == nullptr) return false;
  std::printf("The input file is %s, not an AVI file; Kinotrail previews AVI files only.\n", kind);
  return true;
}
