// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/sheet_decoder.h"

#include "platform/codec_manager.h"
#include "platform/lavc_decompressor.h"

// Fields of the row not set here stay zeroed; the code serves as preview code too.
SheetDecoder::SheetDecoder(fourcc code, const char* decoderName) : code_(code) {
  CodecInfo row{};
  row.code = code;
  row.previewCode = code;
  row.decoder.name = decoderName;
  installDecompressor(ICTYPE_VIDEO, code, lavcDecompressorEntry(row));
}

// Removes by the same type and code the constructor installed.
SheetDecoder::~SheetDecoder() { removeDecompressor(ICTYPE_VIDEO, code_); }
