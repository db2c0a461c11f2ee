// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/ebml_builder.h"

#include <cstring>
#include <stdexcept>

#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"

namespace ebml {

namespace {

// Builds an element tree from the inside out: children are finished byte vectors before their
// parent is framed, because a parent's size field counts their bytes. The typed builders encode a
// payload and hand it to element, while the builders with several children go through masterOf,
// and both end in join, which concatenates ID, size and body. No state is shared between calls, so
// output depends on the arguments alone and parts appear in the order they are passed. Nothing
// checks that an ID may hold the given children.
void append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// With `unknown` set, the size field is the single byte 0xFF, so the body's length is recorded
// nowhere.
Bytes masterOf(std::uint32_t elementId, const std::vector<Bytes>& children, bool unknown) {
  Bytes body;
  for (const Bytes& child : children) append(body, child);
  return unknown ? join({id(elementId), unknownSize(), body}) : element(elementId, body);
}

}  // namespace

Bytes id(std::uint32_t value) {
  Bytes bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(value >> shift);
    // Skips leading zero bytes only: 0x4286 gives 42 86, while a zero after the first written byte
    // stays. An ID of 0 gives no bytes.
    if (!bytes.empty() || byte != 0) bytes.push_back(byte);
  }
  return bytes;
}

Bytes size(std::uint64_t value, std::size_t length) {
  if (length == 0) {
    // 126 still fits one byte (FE), but 127 would read as FF, so it moves to two bytes, 40 7F.
    length = 1;
    // All ones is the unknown size: a value must stay below it.
    while (length < 8 && value >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  }
  // A length fixed by the caller is not widened: 128 in one byte throws.
  if (length > 8 || (length < 8 && value >= (std::uint64_t{1} << (7 * length)))) {
    throw std::invalid_argument("EBML size does not fit its length");
  }
  Bytes bytes(length);
  // The marker bit sits just above the 7 * length value bits, so its place in the first byte tells
  // a reader the length.
  std::uint64_t marked = value | (std::uint64_t{1} << (7 * length));
  for (std::size_t i = 0; i < length; ++i) bytes[length - 1 - i] = static_cast<std::uint8_t>(marked >> (8 * i));
  return bytes;
}

Bytes unknownSize(std::size_t length) {
  Bytes bytes(length, 0xFF);
  // Length 1 gives FF, length 2 gives 7F FF. Expects a length of 1 to 8.
  bytes[0] = static_cast<std::uint8_t>(0xFF >> (length - 1));
  return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

Bytes element(std::uint32_t elementId, const Bytes& body) { return join({id(elementId), size(body.size()), body}); }

Bytes master(std::uint32_t elementId, std::initializer_list<Bytes> children) {
  return masterOf(elementId, std::vector<Bytes>(children), false);
}

Bytes unknownSizeMaster(std::uint32_t elementId, std::initializer_list<Bytes> children) {
  return masterOf(elementId, std::vector<Bytes>(children), true);
}

Bytes uintElement(std::uint32_t elementId, std::uint64_t value) {
  Bytes body;
  // The body runs at least once, so 0 still takes one byte. Inserting at the front makes it
  // big-endian: 256 becomes 01 00.
  do {
    body.insert(body.begin(), static_cast<std::uint8_t>(value));
    value >>= 8;
  } while (value != 0);
  return element(elementId, body);
}

Bytes floatElement(std::uint32_t elementId, double value) {
  std::uint64_t bits = 0;
  // Copying the bits into an integer lets the shifts below write big-endian whatever the host's
  // byte order.
  std::memcpy(&bits, &value, sizeof bits);
  Bytes body(8);
  for (int i = 0; i < 8; ++i) body[7 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return element(elementId, body);
}

Bytes stringElement(std::uint32_t elementId, const std::string& value) {
  return element(elementId, Bytes(value.begin(), value.end()));
}

Bytes header(const std::string& docType) {
  return master(kEbmlHeaderId, {uintElement(0x4286, 1), uintElement(0x42F7, 1), uintElement(0x42F2, 4),
                                uintElement(0x42F3, 8), stringElement(kDocTypeId, docType),
                                uintElement(0x4287, 4), uintElement(0x4285, 2)});
}

Bytes trackEntry(const TrackSpec& track) {
  // The UID is derived from the number, so distinct small track numbers keep distinct UIDs: track
  // 2 gets 2007.
  std::vector<Bytes> children = {uintElement(kTrackNumberId, track.number), uintElement(kTrackUidId, track.number * 1000 + 7),
                                 uintElement(kTrackTypeId, track.type), stringElement(kCodecIdId, track.codecId)};
  if (!track.codecPrivate.empty()) children.push_back(element(kCodecPrivateId, track.codecPrivate));
  if (track.defaultDurationNs != 0) children.push_back(uintElement(kDefaultDurationId, track.defaultDurationNs));
  // Width alone decides whether the Video element exists; a height without a width is dropped.
  if (track.width != 0) {
    children.push_back(master(kVideoId, {uintElement(kPixelWidthId, track.width), uintElement(kPixelHeightId, track.height)}));
  }
  if (track.samplingFrequency != 0.0) {
    children.push_back(
        master(kAudioId, {floatElement(kSamplingFrequencyId, track.samplingFrequency), uintElement(kChannelsId, track.channels)}));
  }
  return masterOf(kTrackEntryId, children, false);
}

Bytes blockBody(std::uint64_t track, std::int16_t timecode, std::uint8_t flags, const std::vector<Bytes>& frames,
                Lacing lacing) {
  // The track number uses the same coding as a size, so track 1 is written as 81.
  Bytes body = size(track);
  body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(timecode) >> 8));
  body.push_back(static_cast<std::uint8_t>(timecode));
  // Indexed by the enumerator's value, so the order must match that of Lacing.
  static const std::uint8_t kLacingBits[] = {kLacingNone, kLacingXiph, kLacingFixed, kLacingEbml};
  body.push_back(static_cast<std::uint8_t>((flags & ~kBlockFlagLacing) | kLacingBits[static_cast<int>(lacing)]));
  if (lacing != Lacing::None) {
    // The count is stored less one in a byte, so a laced block needs 1 to 256 frames. The last
    // frame's size is left out, as it is what remains of the block; Fixed lacing writes no sizes.
    body.push_back(static_cast<std::uint8_t>(frames.size() - 1));
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
      const std::size_t frameSize = frames[i].size();
      if (lacing == Lacing::Xiph) {
        // 600 is written as 255, 255, 90. An exact multiple needs a closing zero, so 255 becomes
        // 255, 0.
        for (std::size_t left = frameSize; ; left -= 255) {
          body.push_back(static_cast<std::uint8_t>(left >= 255 ? 255 : left));
          if (left < 255) break;
        }
      } else if (lacing == Lacing::Ebml) {
        if (i == 0) {
          append(body, size(frameSize));
        } else {
          // A signed difference in two bytes: the value plus half the range.
          const std::int64_t difference = static_cast<std::int64_t>(frameSize) - static_cast<std::int64_t>(frames[i - 1].size());
          // Sizes 100 then 90 give -10 + 8191 = 8181, written 5F F5. A difference below -8191
          // wraps to a huge value, and size throws.
          append(body, size(static_cast<std::uint64_t>(difference + 8191), 2));
        }
      }
    }
  }
  for (const Bytes& frame : frames) append(body, frame);
  return body;
}

Bytes simpleBlock(std::uint64_t track, std::int16_t timecode, bool keyframe, const Bytes& frame) {
  return element(kSimpleBlockId, blockBody(track, timecode, keyframe ? kBlockFlagKeyframe : 0, {frame}));
}

Bytes blockGroup(std::uint64_t track, std::int16_t timecode, const Bytes& frame, bool reference) {
  // A Block carries no keyframe flag here; the absence of a ReferenceBlock marks the keyframe
  // instead.
  Bytes block = element(kBlockId, blockBody(track, timecode, 0, {frame}));
  if (!reference) return element(kBlockGroupId, block);
  return element(kBlockGroupId, join({block, element(kReferenceBlockId, {0xFF})}));
}

Bytes cluster(std::uint64_t timecode, const std::vector<Bytes>& blocks) {
  std::vector<Bytes> children = {uintElement(kClusterTimecodeId, timecode)};
  children.insert(children.end(), blocks.begin(), blocks.end());
  return masterOf(kClusterId, children, false);
}

Bytes unknownSizeCluster(std::uint64_t timecode, const std::vector<Bytes>& blocks) {
  std::vector<Bytes> children = {uintElement(kClusterTimecodeId, timecode)};
  children.insert(children.end(), blocks.begin(), blocks.end());
  // Differs from cluster in the size field alone, so a reader must find the end from the elements
  // that follow.
  return masterOf(kClusterId, children, true);
}

// Steps of 7 modulo 0x60 visit all 96 values before repeating, so neighbouring bytes differ. Seeds
// 0x60 apart give equal payloads.
Bytes frameBytes(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // 0x20 to 0x7F: no zero, and no first byte of an element the scan seeks.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x20 + (seed + i * 7) % 0x60);
  return bytes;
}

}  // namespace ebml
