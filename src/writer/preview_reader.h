// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a finished preview back through its indexes: where its keyframes
// are and what they hold. Only the layout this program writes is read: the
// first segment's movie list at its fixed offset and the idx1 index right
// after it, then each "RIFF AVIX" segment, found by the sizes of the
// segments before it, through the video's standard index ("ix00") in its
// movie list. Every entry is checked against the file before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One movie chunk's payload: its file offset and length.
struct PreviewChunk {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

class PreviewReader {
 public:
  // Opens the file and reads its index; failure() says why when it cannot.
  explicit PreviewReader(const std::string& path);
  // Reads the preview open at `fd` (a copy of the descriptor; `fd` stays
  // open), such as one not yet committed.
  explicit PreviewReader(int fd);
  ~PreviewReader();
  PreviewReader(const PreviewReader&) = delete;
  PreviewReader& operator=(const PreviewReader&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  // How many video keyframes the index lists.
  std::size_t keyframeCount() const { return keyframeCount_; }
  // How many video frames it lists, dropped ones (empty chunks) included.
  std::size_t frameCount() const { return frameCount_; }
  // The position of the first keyframe among the video frames;
  // frameCount() when there is none.
  std::size_t firstKeyframe() const { return firstKeyframe_; }
  // For each of these frames (positions, ascending) the position of the
  // last keyframe at or before it, frameCount() for none; fewer when the
  // index can no longer be read.
  std::vector<std::size_t> keyframesBefore(const std::vector<std::size_t>& frames) const;
  // The video keyframes at these positions among them (0-based, ascending),
  // in file order: the index is read again rather than held, so that memory
  // stays bounded however many keyframes the preview has. Fewer when the
  // index can no longer be read.
  std::vector<PreviewChunk> keyframesAt(const std::vector<std::size_t>& positions) const;
  // The payload of one chunk; false when it cannot be read whole.
  bool read(const PreviewChunk& chunk, std::vector<std::uint8_t>& payload) const;

 private:
  struct SegmentIndex;

 public:
  // The video frames one after another, in file order, with what the
  // index tells of each: memory stays one block of entries however many
  // there are. Valid while its reader lives.
  class FrameWalk {
   public:
    explicit FrameWalk(const PreviewReader& reader);
    // The next frame: its position among them, whether it is a keyframe,
    // and its chunk; false at the end or at a fault.
    bool next(std::size_t& position, bool& keyframe, PreviewChunk& chunk);
    // The text of the fault that ended the walk, or empty.
    const std::string& fault() const { return fault_; }

   private:
    const PreviewReader& reader_;
    std::vector<std::uint8_t> block_;
    std::size_t index_ = 0;  // 0: idx1, then the later segments' indexes
    std::uint64_t entry_ = 0;  // the next entry of that index
    std::uint64_t blockFirst_ = 0, blockCount_ = 0;
    std::size_t position_ = 0;
    std::string fault_;
  };

 private:
  // The video's standard index of one segment past the first.
  struct SegmentIndex {
    std::uint64_t entriesAt = 0;   // the first entry
    std::uint32_t entries = 0;
    std::uint64_t base = 0;        // qwBaseOffset: entries count from here
    std::uint64_t movieEnd = 0;    // the end of the segment's movie list
  };

  PreviewReader(int ownFd, bool);  // takes `ownFd` over
  bool readIndex();
  // The segments after the first, walked by their sizes; the text of the
  // first fault, or empty.
  std::string readSegments();
  std::string findStandardIndex(std::uint64_t listData, std::uint64_t listEnd, SegmentIndex& index) const;
  // Calls `each` with every video frame's position among them, whether it
  // is a keyframe, and its chunk, in file order; the text of the first
  // fault, or empty.
  std::string walkFrames(const std::function<void(std::size_t, bool, const PreviewChunk&)>& each) const;

  bool fail(const std::string& reason);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t indexAt_ = 0;  // the idx1 chunk's header
  std::uint64_t entries_ = 0;
  std::vector<SegmentIndex> segments_;
  std::size_t keyframeCount_ = 0;
  std::size_t frameCount_ = 0;
  std::size_t firstKeyframe_ = 0;
  std::string failure_;
};
