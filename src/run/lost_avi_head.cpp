// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/lost_avi_head.h"

#include <cstring>

namespace {

// AVI chunk tags, and how far after the lost start they are looked for.
constexpr const char* kAviTags[] = {"00dc", "01wb", "movi", "idx1", "00wb", "01dc"};
constexpr std::uint32_t kAviTagReach = 1u << 20;
constexpr std::size_t kTagLength = 4;

}  // namespace

bool showsAviTags(const InputFile& input, std::uint64_t from) {
  const ReadBlock block = input.readAt(from, kAviTagReach);
  for (const char* tag : kAviTags) {
    if (memmem(block.bytes.get(), block.count, tag, kTagLength) != nullptr) return true;
  }
  return false;
}

bool isAviWithLostHead(const InputFile& input) {
  const std::uint64_t dataStart = input.findDataStart();
  return dataStart != 0 && dataStart != kNotFound && showsAviTags(input, dataStart);
}
