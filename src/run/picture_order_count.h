// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 pictures' places in the preview told by their picture order counts
// (pic_order_cnt_type 0), so that a hole's lost pictures are counted. From
// an IDR picture on, the counts step evenly from picture to picture as they
// are shown; a picture shown after every one decoded before it (a P-picture
// after its B-pictures, say) comes in the file right after all the
// pictures shown before it. After a hole, the first such picture's place is
// the count of the first picture after it that no other refers to (the
// first shown of the pictures it is decoded ahead of), or its own when none
// is shown before it, or, when frame_num shows no reference picture lost,
// one past the highest shown before it; and the pictures the hole took are what lies between. A hole
// counted otherwise shifts the places; they are believed again once a
// picture after it holds to them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/stream_syntax.h"
#include "source/chunk_scanner.h"

// The count's step from frame to frame unless the counts show a smaller
// one: it counts fields, two a frame.
constexpr std::int64_t kFrameCountStep = 2;
// The latest pictures' counts kept to tell a hole's missing ones.
constexpr std::size_t kRecentCounts = 64;

class PictureOrderCount {
 public:
  explicit PictureOrderCount(const StreamSyntax* syntax) : syntax_(syntax) {}

  // The picture at the preview's place `place`, read with the parameter
  // sets `sets`.
  void feed(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload, std::uint32_t length,
            std::uint64_t place);
  // The frames a hole took whose first place in the preview is `place`,
  // from the pictures after it (from `after` on); the turns of the count's
  // low bits are picked by `estimate`. False when the counts do not tell.
  // A hole came: the pictures it took are not read, so that the first
  // picture after it shown after all is not held to its place (a wrong
  // count shows at the next one).
  void hole() {
    afterHole_ = true;
    rebased_ = false;
    predictedSinceHole_ = 0;
  }
  // The frames a hole took, as the counts missing between the pictures
  // around it: every count below the one of the second latest picture
  // before it that is no B-picture came before that picture, and every
  // one below the first such picture after it comes before the next
  // such: the counts between that neither side shows were in the hole.
  // False unless both pictures before it came after the latest hole and
  // the look after it reaches the next two with no hole, or when the
  // hole's `estimate` may hold half a turn of the count's low bits.
  bool countMissing(const ChunkScanner& scanner, ChunkRef after, const std::vector<std::uint8_t>& sets,
                    double estimate, std::uint64_t& frames) const;
  bool countLost(const ChunkScanner& scanner, ChunkRef after, const std::vector<std::uint8_t>& sets,
                 std::uint64_t place, double estimate, std::uint64_t& frames) const;

 private:
  // The tracking of the count's high bits from the latest reference picture.
  struct Reference {
    std::uint32_t lsb = 0;
    std::int64_t msb = 0;
  };
  bool read(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload, std::uint32_t length,
            Reference& reference, std::int64_t& count, bool& refresh, std::uint32_t& modulus) const;

  void followFrameNumber(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload, std::uint32_t length,
                         bool refresh);
  // The frames lost when the first picture past the hole shown after all
  // sits at `firstPlace`, `before` pictures after the hole coming first.
  bool placed(std::int64_t firstPlace, std::uint64_t place, std::uint64_t before, double estimate,
              std::uint64_t& frames) const;

  const StreamSyntax* syntax_;
  bool haveFrameNum_ = false;  // the latest reference picture's frame_num
  std::uint32_t referenceFrameNum_ = 0;
  bool sure_ = false;
  // Pictures shown after all that sat at their places since the places
  // were last set.
  std::uint32_t held_ = 0;
  bool rebased_ = false;  // the places were set again since the latest hole
  bool afterHole_ = false;
  bool unread_ = false;   // a picture since the highest shown did not read              // the places have followed the counts since the latest IDR picture
  std::uint64_t periodStart_ = 0;  // the place of the latest IDR picture
  std::int64_t shownLast_ = 0;     // the highest count since it
  std::int64_t step_ = kFrameCountStep;  // the counts' step from picture to picture
  std::uint32_t modulus_ = 0;
  Reference reference_;
  // The counts of the latest pictures read in this period, the latest
  // last, and of the two latest that are no B-picture.
  std::vector<std::int64_t> recent_;
  std::int64_t lastPredicted_ = 0, earlierPredicted_ = 0;
  std::uint32_t predictedSinceHole_ = 0;  // such pictures read since the latest hole
};
