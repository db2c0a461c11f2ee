// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the -c value of every row of the codec table, one a line: the codec
// names that the shell completion offers.
#include <cstdio>

#include "common/codec_table.h"

int main() {
  for (const CodecInfo& row : kCodecTable) std::printf("%s\n", fourccText(row.code).c_str());
  return 0;
}
