// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/iso_media_probe.h"

#include <algorithm>
#include <cstring>

#include "container/mp4/iso_box.h"

namespace {

constexpr fourcc kMoovBox = makeFourcc("moov");
constexpr fourcc kMdatBox = makeFourcc("mdat");

// The types a file's top level holds; QuickTime files may begin with
// "wide", "free", "skip" or "mdat" and have no "ftyp".
constexpr fourcc kTopLevelTypes[] = {
    makeFourcc("ftyp"), kMoovBox,           makeFourcc("mdat"), makeFourcc("free"), makeFourcc("wide"),
    makeFourcc("skip"), makeFourcc("uuid"), makeFourcc("pnot"), makeFourcc("pdin"), makeFourcc("styp"),
};

bool topLevelType(fourcc type) { return std::find(std::begin(kTopLevelTypes), std::end(kTopLevelTypes), type) != std::end(kTopLevelTypes); }

// The pattern of a moov box with a 32-bit size: its type at 4, the type of
// its first child at 12.
constexpr std::size_t kMoovTypeAt = 4;
constexpr std::size_t kChildTypeAt = 12;
constexpr std::size_t kPatternSize = 16;
constexpr char kMoovText[] = "moov";
constexpr char kMvhdText[] = "mvhd";

// The scan reads the file in blocks of this size, each overlapping the
// next by the pattern's length.
constexpr std::uint32_t kScanBlock = 4u << 20;

MoovPlace placeAt(const InputFile& input, std::uint64_t at, bool walked) {
  MoovPlace place;
  const ReadBlock header = input.readAt(at, kMaxBoxHeaderSize);
  const IsoBytes bytes(header.bytes.get(), header.count);
  if (!bytes.has(0, kBoxHeaderSize)) return place;
  std::uint64_t size = bytes.u32(0);
  if (size == kSizeIsLarge) size = bytes.u64(kBoxHeaderSize);
  const std::uint64_t room = input.size() - at;
  if (size == kSizeToEnd) size = room;
  if (size < kBoxHeaderSize) return place;
  place.offset = at;
  place.cut = size > room;
  place.size = std::min(size, room);
  place.walked = walked;
  return place;
}

}  // namespace

MoovPlace scanForMoov(const InputFile& input, std::uint64_t from) {
  const std::uint64_t end = input.size();
  std::uint64_t at = from;
  while (at < end && end - at >= kPatternSize) {
    const ReadBlock block = input.readAt(at, kScanBlock);
    if (block.count < kPatternSize) break;
    const std::uint8_t* data = block.bytes.get();
    const std::uint8_t* last = data + block.count - kPatternSize;
    // The type "moov" at 4 of a candidate, searched as its own text.
    const std::uint8_t* p = data + kMoovTypeAt;
    const std::uint8_t* stop = last + kMoovTypeAt + 1;
    while (p < stop) {
      const void* hit = memmem(p, static_cast<std::size_t>(stop - p) + 3, kMoovText, 4);
      if (hit == nullptr) break;
      const auto* type = static_cast<const std::uint8_t*>(hit);
      if (type >= stop) break;
      const std::uint8_t* box = type - kMoovTypeAt;
      if (std::memcmp(box + kChildTypeAt, kMvhdText, 4) == 0) {
        MoovPlace place = placeAt(input, at + static_cast<std::uint64_t>(box - data), false);
        if (place.found()) return place;
      }
      p = type + 1;
    }
    if (block.count < kScanBlock) break;
    at += block.count - kPatternSize + 1;
  }
  return MoovPlace{};
}

IsoMediaProbe probeIsoMedia(const InputFile& input) {
  IsoMediaProbe probe;
  const std::uint64_t end = input.size();
  std::uint64_t at = 0;
  // Where a moov is looked for when the walk does not reach one: where the
  // walk broke off, or inside the last box when that box ran to the end of
  // the file (a first box whose size was zeroed reads as one to the end).
  std::uint64_t scanFrom = 0;
  bool walking = true;
  while (walking && at < end) {
    scanFrom = at;
    const ReadBlock header = input.readAt(at, kMaxBoxHeaderSize);
    IsoBox box;
    if (!readBoxHeader(header.bytes.get(), header.count, at, end, box)) {
      // A box cut by the end of the file still counts at the start: a
      // cut download's mdat states the size it was meant to have.
      const IsoBytes bytes(header.bytes.get(), header.count);
      if (at == 0 && bytes.has(0, kBoxHeaderSize) && topLevelType(bytes.tag(4))) probe.isoMedia = true;
      if (probe.isoMedia && bytes.has(0, kBoxHeaderSize) && bytes.tag(4) == kMoovBox) probe.moov = placeAt(input, at, true);
      if (probe.isoMedia && bytes.has(0, kBoxHeaderSize) && bytes.tag(4) == kMdatBox && probe.mediaData == kNotFound) {
        const std::uint64_t headerSize = bytes.u32(0) == kSizeIsLarge ? kBoxHeaderSize + kLargeSizeSize : kBoxHeaderSize;
        probe.mediaData = std::min(at + headerSize, end);
        probe.mediaEnd = end;
      }
      break;
    }
    if (!topLevelType(box.type)) break;
    probe.isoMedia = true;
    if (box.type == kMdatBox && probe.mediaData == kNotFound) {
      probe.mediaData = box.bodyOffset();
      probe.mediaEnd = box.end();
    }
    if (box.type == kMoovBox) {
      probe.moov = placeAt(input, at, true);
      return probe;
    }
    at = box.end();
    if (at >= end) scanFrom = box.bodyOffset();
  }
  if (probe.moov.found()) return probe;
  // The head is lost, or the walk broke off: the moov may still be there.
  const std::uint64_t dataStart = input.findDataStart();
  if (!probe.isoMedia && dataStart == 0) return probe;
  if (dataStart == kNotFound) return probe;
  probe.moov = scanForMoov(input, probe.isoMedia ? scanFrom : dataStart);
  if (probe.moov.found()) probe.isoMedia = true;
  return probe;
}
