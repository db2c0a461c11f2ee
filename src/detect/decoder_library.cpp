// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/decoder_library.h"

#include "platform/av_library.h"
#include "platform/memory_shortage.h"

// Splits libavcodec's packed version number into its three parts, 0x3B2564 giving 59.37.100, and
// passes on the platform layer's word on memory shortage.
std::string decoderLibraryVersion() {
  const unsigned version = loadedAvcodecVersion();
  if (version == 0) return std::string(avcodecLibraryName()) + " not found";
  return "libavcodec " + std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFFu) + "." +
         std::to_string(version & 0xFFu);
}

bool decoderMemoryRanOut() { return memoryRanShort(); }
