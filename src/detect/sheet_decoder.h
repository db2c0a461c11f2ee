// SPDX-License-Identifier: GPL-2.0-or-later
// A decompressor for a codec that no row of the codec table has (the VP8,
// VP9 or AV1 of a Matroska preview), installed under its own code while
// the object lives, so that a contact sheet decodes it through libavcodec
// as it decodes the table's codecs.
#pragma once

#include "common/codec_table.h"
#include "common/fourcc.h"

class SheetDecoder {
 public:
  // `decoderName` is libavcodec's; it stays in place (a literal).
  SheetDecoder(fourcc code, const char* decoderName);
  ~SheetDecoder();
  SheetDecoder(const SheetDecoder&) = delete;
  SheetDecoder& operator=(const SheetDecoder&) = delete;

 private:
  fourcc code_;
};
