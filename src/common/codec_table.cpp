// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"

namespace {

// Finds rows of kCodecTable by exact code, by preview code or, with a to z folded to upper case
// byte by byte, by header code. Searches run in table order and return the first match as a
// pointer into the table itself.
fourcc upperCase(fourcc code) {
  fourcc upper = 0;
  for (int i = 0; i < 4; ++i) {
    fourcc letter = (code >> (8 * i)) & 0xFF;
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    upper |= letter << (8 * i);
  }
  return upper;
}

}  // namespace

const CodecInfo* findCodec(fourcc code) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const CodecInfo* findCodecByPreviewCode(fourcc code) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.previewCode == code) return &row;
  }
  return nullptr;
}

const CodecInfo* codecForHeaderCode(fourcc compression) {
  const fourcc wanted = upperCase(compression);
  // Unused header places hold 0, so a zero code would otherwise match the first row with a free
  // place.
  if (wanted == 0) return nullptr;
  for (const CodecInfo& row : kCodecTable) {
    for (const fourcc code : row.headerCodes) {
      if (code == wanted) return &row;
    }
  }
  return nullptr;
}

fourcc previewCodeOf(fourcc code) {
  const CodecInfo* info = findCodec(code);
  return info != nullptr ? info->previewCode : code;
}
