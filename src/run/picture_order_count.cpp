// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/picture_order_count.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "source/chunk_walk.h"

namespace {

// Video chunks looked through past a hole.
constexpr std::uint32_t kLookedAhead = 64;

}  // namespace

bool PictureOrderCount::read(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload,
                             std::uint32_t length, Reference& reference, std::int64_t& count, bool& refresh,
                             std::uint32_t& modulus) const {
  PictureOrder order;
  if (syntax_ == nullptr || syntax_->pictureOrder == nullptr || payload == nullptr || length == 0 ||
      !syntax_->pictureOrder(sets.data(), sets.size(), payload, length, order) || order.modulus == 0) {
    return false;
  }
  refresh = order.refresh;
  modulus = order.modulus;
  if (refresh) reference = Reference{};
  // The high bits follow the latest reference picture's (8.2.1.1).
  std::int64_t msb = reference.msb;
  const std::int64_t lsb = order.lsb, previous = reference.lsb, turn = order.modulus;
  if (lsb < previous && previous - lsb >= turn / 2) {
    msb += turn;
  } else if (lsb > previous && lsb - previous > turn / 2) {
    msb -= turn;
  }
  count = msb + lsb;
  if (order.reference) reference = Reference{order.lsb, msb};
  return true;
}

void PictureOrderCount::feed(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload,
                             std::uint32_t length, std::uint64_t place) {
  std::int64_t count = 0;
  bool refresh = false;
  if (!read(sets, payload, length, reference_, count, refresh, modulus_)) {
    // A picture whose count does not read (its header damaged) may have
    // been shown after all: the highest count shown is not known until the
    // next such picture.
    afterHole_ = true;
    unread_ = true;
    predictedSinceHole_ = 0;
    return;
  }
  followFrameNumber(sets, payload, length, refresh);
  if (refresh) {
    sure_ = count == 0;
    held_ = 1;
    periodStart_ = place;
    shownLast_ = 0;
    recent_.assign(1, count);
    lastPredicted_ = earlierPredicted_ = count;
    predictedSinceHole_ = 1;
    return;
  }
  if (!sure_) return;
  if (count <= 0) {
    sure_ = false;
    return;
  }
  const bool bPicture =
      syntax_->pictureCoding != nullptr && syntax_->pictureCoding(payload, length) == PictureCoding::Bipredicted;
  if (recent_.size() == kRecentCounts) recent_.erase(recent_.begin());
  recent_.push_back(count);
  if (!bPicture) {
    earlierPredicted_ = lastPredicted_;
    lastPredicted_ = count;
    ++predictedSinceHole_;
  }
  if (!bPicture && count <= shownLast_) {
    // A P-picture shown before the latest: a count begun again at an IDR
    // picture a hole took. The next picture shown after all sets the
    // places.
    shownLast_ = count;
    afterHole_ = true;
    return;
  }
  if (count > shownLast_) {
    // Shown after every picture before it: it comes right after them.
    const std::uint64_t expected = periodStart_ + static_cast<std::uint64_t>(shownLast_ / step_) + 1;
    if (!bPicture && !afterHole_) {
      if (place == expected) {
        ++held_;
        rebased_ = false;
      } else {
        // A hole before it counted wrong (from its size): the places count
        // on from here. Twice with no hole between, and the stream does
        // not keep to them.
        periodStart_ += place - expected;
        if (rebased_) held_ = 0;
        rebased_ = true;
      }
    }
    shownLast_ = count;
    if (!bPicture) afterHole_ = unread_ = false;
  }
  step_ = std::gcd(step_, count);
}

void PictureOrderCount::followFrameNumber(const std::vector<std::uint8_t>& sets, const std::uint8_t* payload,
                                          std::uint32_t length, bool refresh) {
  if (syntax_->unreferenced == nullptr || syntax_->unreferenced(payload, length)) return;
  std::uint32_t frameNum = 0, modulus = 0;
  if (refresh) {
    referenceFrameNum_ = 0;  // an IDR picture counts from 0
    haveFrameNum_ = true;
  } else if (syntax_->frameNumber != nullptr &&
             syntax_->frameNumber(sets.data(), sets.size(), payload, length, frameNum, modulus)) {
    referenceFrameNum_ = frameNum;
    haveFrameNum_ = true;
  } else {
    haveFrameNum_ = false;
  }
}

bool PictureOrderCount::countLost(const ChunkScanner& scanner, ChunkRef after, const std::vector<std::uint8_t>& sets,
                                  std::uint64_t place, double estimate, std::uint64_t& frames) const {
  if (!sure_ || held_ == 0 || modulus_ == 0 || after == kNotFound) return false;
  Reference reference = reference_;
  ChunkWalk walk(scanner, after - 4, ChunkWalk::Order::ByTag);
  // The places are counted in the latest IDR picture's period, or in the
  // next one when the hole took its IDR picture: then `lostBefore` holds
  // the pictures lost before it, that IDR picture included.
  std::int64_t start = static_cast<std::int64_t>(periodStart_);
  std::int64_t lostBefore = 0;
  std::int64_t before = 0;   // pictures after the hole before the first one shown after all
  std::int64_t first = -1;   // that picture's count
  std::int64_t highest = shownLast_;
  std::uint32_t referencesAfter = 0;  // reference pictures after the hole before it
  std::int64_t lowestAfter = INT64_MAX;  // the lowest count after it
  bool nextPeriod = false;
  for (std::uint32_t looked = 0; looked < kLookedAhead && walk.next();) {
    const ChunkBody body = walk.read();
    // Past another hole, in a chunk of any stream, the places are no
    // longer known; a false tag (its size far past the next tag) is none.
    if (!body.sizeFits && body.declaredSize <= body.span) return false;
    if (!isVideoChunk(walk.kind()) || !body.sizeFits) continue;
    ++looked;
    std::int64_t count = 0;
    bool refresh = false;
    const std::uint32_t length = body.declaredSize < body.span ? body.declaredSize : body.span;
    std::uint32_t modulus = 0;
    if (!read(sets, body.data, length, reference, count, refresh, modulus) || refresh) return false;
    const bool bPicture =
        syntax_->pictureCoding != nullptr && syntax_->pictureCoding(body.data, length) == PictureCoding::Bipredicted;
    if (first < 0 && !nextPeriod && !bPicture && count <= highest) {
      // A P-picture shown before the latest: the hole took an IDR picture
      // and the count began again. The period before it ended when all
      // its pictures up to the highest shown had come.
      if (highest % step_ != 0) return false;
      const std::int64_t period = highest / step_ + 1;
      lostBefore = period - (static_cast<std::int64_t>(place) - start) - before + 1;
      if (lostBefore < 1) return false;
      start = static_cast<std::int64_t>(place) + lostBefore - 1 + before;
      nextPeriod = true;
      before = 0;
      highest = 0;
      referencesAfter = 0;
      reference = Reference{};
      // Read again from the IDR picture's count.
      if (!read(sets, body.data, length, reference, count, refresh, modulus)) return false;
    }
    if (first < 0) {
      // A B-picture shown after all (the one a pyramid refers to, its
      // P-picture lost) is no picture to place by.
      if (count > highest && !bPicture) {
        first = count;
        // No reference picture lost (frame_num one past the latest read):
        // the pictures shown before it are all decoded before it, so it
        // comes right after the highest of them.
        std::uint32_t frameNum = 0, frameModulus = 0;
        if (!nextPeriod && !unread_ && haveFrameNum_ && syntax_->frameNumber != nullptr &&
            syntax_->frameNumber(sets.data(), sets.size(), body.data, length, frameNum, frameModulus) &&
            frameNum == (referenceFrameNum_ + 1 + referencesAfter) % frameModulus && highest % step_ == 0) {
          return placed(start + highest / step_ + 1, place, before, estimate, frames);
        }
      } else {
        ++before;
        if (syntax_->unreferenced != nullptr && !syntax_->unreferenced(body.data, length)) ++referencesAfter;
      }
      highest = std::max(highest, count);
      continue;
    }
    std::int64_t shownFirst = -1;
    if (count > first) {
      // The next picture shown after all: the ones between (if any) came.
      shownFirst = std::min(first, lowestAfter);
    } else {
      // The pictures it is decoded ahead of, up to the first one that none
      // refers to, hold the first of them shown: it comes at that place.
      lowestAfter = std::min(lowestAfter, count);
      if (syntax_->unreferenced != nullptr && syntax_->unreferenced(body.data, length)) shownFirst = lowestAfter;
    }
    if (shownFirst < 0) continue;
    if (shownFirst % step_ != 0) return false;
    if (!nextPeriod) return placed(start + shownFirst / step_, place, before, estimate, frames);
    // In the next period the lost pictures are those before its IDR
    // picture and those of it before the first one read.
    const std::int64_t lost = lostBefore - 1 + shownFirst / step_ - before;
    if (lost < 0) return false;
    frames = static_cast<std::uint64_t>(lost);
    return true;
  }
  return false;
}

bool PictureOrderCount::countMissing(const ChunkScanner& scanner, ChunkRef after,
                                     const std::vector<std::uint8_t>& sets, double estimate,
                                     std::uint64_t& frames) const {
  // The low bits turn every so many pictures: a hole that may hold half a
  // turn is not told by them.
  if (!sure_ || predictedSinceHole_ < 2 || modulus_ == 0 || after == kNotFound || earlierPredicted_ % step_ != 0 ||
      estimate >= static_cast<double>(modulus_ / step_) / 2) {
    return false;
  }
  Reference reference = reference_;
  std::vector<std::int64_t> shown;
  std::int64_t firstPredicted = -1;
  bool reached = false;
  ChunkWalk walk(scanner, after - 4, ChunkWalk::Order::ByTag);
  for (std::uint32_t looked = 0; looked < kLookedAhead && !reached && walk.next();) {
    const ChunkBody body = walk.read();
    // Another hole, in a chunk of any stream: what lies past it is unknown.
    if (!body.sizeFits && body.declaredSize <= body.span) return false;
    if (!isVideoChunk(walk.kind()) || !body.sizeFits) continue;
    ++looked;
    std::int64_t count = 0;
    bool refresh = false;
    std::uint32_t modulus = 0;
    if (!read(sets, body.data, body.declaredSize, reference, count, refresh, modulus)) return false;
    // An IDR picture comes after every picture before it.
    if (refresh) {
      reached = firstPredicted >= 0;
      break;
    }
    const bool bPicture = syntax_->pictureCoding != nullptr &&
                          syntax_->pictureCoding(body.data, body.declaredSize) == PictureCoding::Bipredicted;
    if (!bPicture && firstPredicted >= 0) {
      reached = true;
    } else {
      if (!bPicture) firstPredicted = count;
      shown.push_back(count);
    }
  }
  if (!reached || firstPredicted <= earlierPredicted_ ||
      (firstPredicted - earlierPredicted_) / step_ > static_cast<std::int64_t>(modulus_ / step_)) {
    return false;
  }
  std::uint64_t missing = 0;
  for (std::int64_t count = earlierPredicted_; count < firstPredicted; count += step_) {
    const bool before = std::find(recent_.begin(), recent_.end(), count) != recent_.end();
    missing += before || std::find(shown.begin(), shown.end(), count) != shown.end() ? 0 : 1;
  }
  frames = missing;
  return true;
}

bool PictureOrderCount::placed(std::int64_t firstPlace, std::uint64_t place, std::uint64_t before, double estimate,
                               std::uint64_t& frames) const {
  std::int64_t lost = firstPlace - static_cast<std::int64_t>(place) - static_cast<std::int64_t>(before);
  // The low bits turn every so many pictures: the estimate picks the turn.
  const std::int64_t turn = modulus_ / step_;
  lost += turn * static_cast<std::int64_t>(std::llround((estimate - static_cast<double>(lost)) / turn));
  if (lost < 0) return false;
  frames = static_cast<std::uint64_t>(lost);
  return true;
}

