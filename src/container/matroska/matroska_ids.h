// SPDX-License-Identifier: GPL-2.0-or-later
// The element IDs of Matroska (and of WebM, its subset) that the reader
// walks, with their length markers as they stand in the file.
#pragma once

#include <cstdint>

// The EBML header that opens the file, and what it says.
constexpr std::uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t kDocTypeId = 0x4282;
constexpr char kDocTypeMatroska[] = "matroska";
constexpr char kDocTypeWebm[] = "webm";

// Elements allowed anywhere: padding and a checksum.
constexpr std::uint32_t kVoidId = 0xEC;
constexpr std::uint32_t kCrc32Id = 0xBF;

// The Segment and its top-level children.
constexpr std::uint32_t kSegmentId = 0x18538067;
constexpr std::uint32_t kSeekHeadId = 0x114D9B74;
constexpr std::uint32_t kInfoId = 0x1549A966;
constexpr std::uint32_t kTracksId = 0x1654AE6B;
constexpr std::uint32_t kClusterId = 0x1F43B675;
constexpr std::uint32_t kCuesId = 0x1C53BB6B;
constexpr std::uint32_t kTagsId = 0x1254C367;
constexpr std::uint32_t kChaptersId = 0x1043A770;
constexpr std::uint32_t kAttachmentsId = 0x1941A469;

// SeekHead: where the top-level elements stand, from the Segment's body.
constexpr std::uint32_t kSeekId = 0x4DBB;
constexpr std::uint32_t kSeekIdId = 0x53AB;
constexpr std::uint32_t kSeekPositionId = 0x53AC;

// Info.
constexpr std::uint32_t kTimecodeScaleId = 0x2AD7B1;
constexpr std::uint32_t kDurationId = 0x4489;
// Nanoseconds a timecode tick lasts when Info does not say.
constexpr std::uint64_t kDefaultTimecodeScale = 1000000;

// Tracks.
constexpr std::uint32_t kTrackEntryId = 0xAE;
constexpr std::uint32_t kTrackNumberId = 0xD7;
constexpr std::uint32_t kTrackUidId = 0x73C5;
constexpr std::uint32_t kTrackTypeId = 0x83;
constexpr std::uint32_t kDefaultDurationId = 0x23E383;
constexpr std::uint32_t kCodecIdId = 0x86;
constexpr std::uint32_t kCodecPrivateId = 0x63A2;
constexpr std::uint32_t kCodecDelayId = 0x56AA;
constexpr std::uint32_t kVideoId = 0xE0;
constexpr std::uint32_t kPixelWidthId = 0xB0;
constexpr std::uint32_t kPixelHeightId = 0xBA;
constexpr std::uint32_t kAudioId = 0xE1;
constexpr std::uint32_t kSamplingFrequencyId = 0xB5;
constexpr std::uint32_t kChannelsId = 0x9F;
constexpr std::uint32_t kBitDepthId = 0x6264;
constexpr std::uint32_t kContentEncodingsId = 0x6D80;
constexpr std::uint32_t kContentEncodingId = 0x6240;
constexpr std::uint32_t kContentCompressionId = 0x5034;
constexpr std::uint32_t kContentCompAlgoId = 0x4254;
constexpr std::uint32_t kContentCompSettingsId = 0x4255;

// Cluster and its blocks.
constexpr std::uint32_t kClusterTimecodeId = 0xE7;
constexpr std::uint32_t kClusterPositionId = 0xA7;
constexpr std::uint32_t kPrevSizeId = 0xAB;
constexpr std::uint32_t kSilentTracksId = 0x5854;
constexpr std::uint32_t kSimpleBlockId = 0xA3;
constexpr std::uint32_t kBlockGroupId = 0xA0;
constexpr std::uint32_t kEncryptedBlockId = 0xAF;

// BlockGroup.
constexpr std::uint32_t kBlockId = 0xA1;
constexpr std::uint32_t kBlockVirtualId = 0xA2;
constexpr std::uint32_t kBlockAdditionsId = 0x75A1;
constexpr std::uint32_t kBlockDurationId = 0x9B;
constexpr std::uint32_t kReferencePriorityId = 0xFA;
constexpr std::uint32_t kReferenceBlockId = 0xFB;
constexpr std::uint32_t kReferenceVirtualId = 0xFD;
constexpr std::uint32_t kCodecStateId = 0xA4;
constexpr std::uint32_t kDiscardPaddingId = 0x75A2;
constexpr std::uint32_t kSlicesId = 0x8E;

// Whether `id` is a child of the Segment (where an unknown-size Cluster ends).
inline bool isTopLevelId(std::uint32_t id) {
  switch (id) {
    case kSeekHeadId:
    case kInfoId:
    case kTracksId:
    case kClusterId:
    case kCuesId:
    case kTagsId:
    case kChaptersId:
    case kAttachmentsId:
      return true;
    default:
      return false;
  }
}

// Whether `id` may stand inside a Cluster.
inline bool isClusterChildId(std::uint32_t id) {
  switch (id) {
    case kClusterTimecodeId:
    case kClusterPositionId:
    case kPrevSizeId:
    case kSilentTracksId:
    case kSimpleBlockId:
    case kBlockGroupId:
    case kEncryptedBlockId:
    case kVoidId:
    case kCrc32Id:
      return true;
    default:
      return false;
  }
}

// Whether `id` may stand inside a BlockGroup.
inline bool isBlockGroupChildId(std::uint32_t id) {
  switch (id) {
    case kBlockId:
    case kBlockVirtualId:
    case kBlockAdditionsId:
    case kBlockDurationId:
    case kReferencePriorityId:
    case kReferenceBlockId:
    case kReferenceVirtualId:
    case kCodecStateId:
    case kDiscardPaddingId:
    case kSlicesId:
    case kVoidId:
    case kCrc32Id:
      return true;
    default:
      return false;
  }
}
