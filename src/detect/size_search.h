// SPDX-License-Identifier: GPL-2.0-or-later
// The order in which the resolution probe tries sizes, as a state machine
// that is told each trial's outcome: the heights of a grid walked upward; at
// each height a forward pass over the candidate widths (ending at the first
// width that decodes, unless refining) and a backward pass (ending at the
// first from the top); the range of widths narrowed to what decoded until one
// width is left, then that width raised until a strict trial rejects it.
// Kept apart from the trials so that the sizes it will ask next can be worked
// out on a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "common/picture_size.h"

struct SearchBounds {
  std::uint32_t minWidth;
  std::uint32_t maxWidth;
  std::uint32_t minHeight;
  std::uint32_t maxHeight;
  std::uint32_t step;
};

class SizeSearch {
 public:
  enum class State {
    Trial,      // a trial of width() x height() is due, strictness strict()
    Found,      // foundWidth() x foundHeight() is the answer
    Exhausted,  // the heights ran out without an answer
  };

  // The bounds must be usable: step > 0, min <= max.
  explicit SizeSearch(const SearchBounds& bounds);

  State state() const { return state_; }
  std::uint32_t width() const { return widths_[index_]; }
  std::uint32_t height() const { return height_; }
  bool strict() const { return forward_ && refining_; }
  std::uint32_t foundWidth() const { return foundWidth_; }
  std::uint32_t foundHeight() const { return foundHeight_; }

  // The outcome of the trial due. True when it ended a cycle (one height);
  // that cycle's height is then lastCycleHeight().
  bool answer(bool accepted);
  std::uint32_t lastCycleHeight() const { return lastCycleHeight_; }

  // The next `count` trials at most, assuming each rejects its size, except
  // the strict trials of the refinement, which are assumed to accept (the
  // first rejection ends the search).
  std::vector<PictureSize> upcoming(std::size_t count) const;

 private:
  void beginCycle();
  void endCycle();

  SearchBounds bounds_;
  std::vector<std::uint32_t> widths_;  // the candidate list; count_ in use
  std::uint32_t count_ = 0;
  std::uint32_t low_;
  std::uint32_t high_;
  bool refining_ = false;
  std::uint32_t height_;
  bool forward_ = true;
  std::uint32_t index_ = 0;
  State state_ = State::Trial;
  std::uint32_t foundWidth_ = 0;
  std::uint32_t foundHeight_ = 0;
  std::uint32_t lastCycleHeight_ = 0;
};
