// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the pictures a container lost were references, told by the
// pictures after them: every picture after a reference picture carries its
// frame_num plus 1 (H.264 7.4.3), so one that does after lost pictures
// shows that none of them was a reference, and the pictures after them
// still decode as they were meant to. For the codec rows whose syntax reads
// frame numbers; the others tell nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "common/codec_table.h"

class ReferenceFollow {
 public:
  ReferenceFollow(const CodecInfo& row, const std::vector<std::uint8_t>& parameterSets);
  // Whether the codec's pictures tell it at all.
  bool tells() const { return syntax_ != nullptr; }
  // A picture (in stream form) that the preview meets whole.
  void seen(const std::uint8_t* payload, std::size_t length, bool keyframe);
  // Whether the picture (in stream form) after lost ones follows the last
  // reference picture seen: the lost ones were no references.
  bool followsLatestReference(const std::uint8_t* payload, std::size_t length) const;

 private:
  const StreamSyntax* syntax_ = nullptr;
  std::vector<std::uint8_t> parameterSets_;
  bool known_ = false;
  std::uint32_t referenceFrameNum_ = 0;
};
