// SPDX-License-Identifier: GPL-2.0-or-later
#include "detect/size_search.h"

// Walks a grid of picture sizes one trial at a time, with the caller feeding each result to
// answer(). At each height a forward pass can move low_ and a backward pass high_; endCycle() then
// rebuilds the candidates from that range and goes one step up. Once low_ equals high_, forward
// trials turn strict, and the first one rejected fixes the found size.
SizeSearch::SizeSearch(const SearchBounds& bounds)
    : bounds_(bounds), low_(bounds.minWidth), high_(bounds.maxWidth), height_(bounds.minHeight) {
  count_ = (bounds_.step + bounds_.maxWidth - bounds_.minWidth) / bounds_.step;
  widths_.resize(count_);
  for (std::uint32_t i = 0; i < count_; ++i) widths_[i] = bounds_.minWidth + i * bounds_.step;
  beginCycle();
}

void SizeSearch::beginCycle() {
  // A picture is wider than it is high; the last candidate always stays.
  std::uint32_t first = 0;
  while (widths_[first] <= height_ && count_ - first > 1) ++first;
  if (first > 0) {
    for (std::uint32_t i = first; i < count_; ++i) widths_[i - first] = widths_[i];
    count_ -= first;
  }
  forward_ = true;
  index_ = 0;
}

void SizeSearch::endCycle() {
  // The codec answered differently for the same size: start over.
  if (low_ > high_) {
    low_ = bounds_.minWidth;
    high_ = bounds_.maxWidth;
  }
  // With low 32, high 64 and step 16 this is (16 + 64 - 32) / 16 = 3 widths: 32, 48 and 64. The
  // range stays within the bounds, so the count fits widths_.
  count_ = (bounds_.step + high_ - low_) / bounds_.step;
  for (std::uint32_t i = 0; i < count_; ++i) widths_[i] = low_ + i * bounds_.step;
  if (low_ == high_) refining_ = true;
  lastCycleHeight_ = height_;
  height_ += bounds_.step;
  // The second test catches the unsigned sum wrapping round to a small height.
  if (height_ > bounds_.maxHeight || height_ < lastCycleHeight_) {
    state_ = State::Exhausted;
    return;
  }
  beginCycle();
}

bool SizeSearch::answer(bool accepted) {
  if (state_ != State::Trial) return false;
  const std::uint32_t width = widths_[index_];
  if (forward_) {
    if (accepted) {
      low_ = width;
    } else if (refining_) {
      foundWidth_ = width;
      // A strict rejection at height 256 with step 16 gives 240.
      foundHeight_ = height_ - bounds_.step;
      state_ = State::Found;
      return false;
    }
    if ((accepted && !refining_) || ++index_ == count_) {
      forward_ = false;
      index_ = count_ - 1;
    }
    return false;
  }
  if (accepted) high_ = width;
  if (accepted || index_ == 0) {
    endCycle();
    return true;
  }
  --index_;
  return false;
}

std::vector<PictureSize> SizeSearch::upcoming(std::size_t count) const {
  std::vector<PictureSize> sizes;
  SizeSearch ahead = *this;
  while (sizes.size() < count && ahead.state() == State::Trial) {
    sizes.push_back({ahead.width(), ahead.height()});
    ahead.answer(ahead.strict());
  }
  return sizes;
}
