// SPDX-License-Identifier: GPL-2.0-or-later
// What kind of file an input is, told by its first bytes, or by the first
// bytes after its leading zeros where a cut or zeroed head left some of the
// opening box or pack header: AVI and raw movie data go on to the scan,
// other containers are named.
#pragma once

#include <cstdint>

#include "source/input_file.h"

enum class ContainerKind {
  Avi,             // a RIFF AVI form at offset 0
  Unknown,         // none of the kinds below: an AVI's movie data, or anything else
  Mp4,             // ISO base media or QuickTime: "ftyp", "moov", "mdat" ... boxes
  Matroska,        // EBML, Matroska and WebM
  MpegProgram,     // MPEG-1/2 program stream: a pack header
  MpegTransport,   // MPEG-2 transport stream: 188-byte packets
  Ogg,             // Ogg pages
  Wave,            // a RIFF WAVE form: sound only
  Text,            // printable text (a saved web page, a playlist, a log)
};

ContainerKind containerKindOf(const InputFile& input);

// The kind as a message names it ("an MP4/MOV file"); null for Avi and
// Unknown.
const char* containerKindName(ContainerKind kind);
