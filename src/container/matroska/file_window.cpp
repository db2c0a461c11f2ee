// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/file_window.h"

#include <algorithm>

bool FileWindow::holds(std::uint64_t offset, std::uint64_t count) const {
  // With 50 bytes held from offset 100, a request at 120 for 30 bytes is held and one for 31 is
  // not.
  return block_.bytes && offset >= start_ && offset - start_ + count <= block_.count;
}

// `offset` must lie between the window's start and its end, or the subtractions wrap.
EbmlBytes FileWindow::held(std::uint64_t offset, std::uint64_t count) const {
  const std::uint64_t from = offset - start_;
  return EbmlBytes(block_.bytes.get() + from, static_cast<std::size_t>(std::min<std::uint64_t>(count, block_.count - from)));
}

EbmlBytes FileWindow::at(std::uint64_t offset, std::uint32_t count) {
  if (offset >= input_.size()) return EbmlBytes();
  const std::uint64_t wanted = std::min<std::uint64_t>(count, input_.size() - offset);
  if (!holds(offset, wanted)) {
    // A request above the window size is read whole; the input's end caps both.
    const std::uint64_t refill = std::min<std::uint64_t>(std::max(count, kFileWindowSize), input_.size() - offset);
    block_ = input_.readAt(offset, static_cast<std::uint32_t>(refill));
    // The window now starts at the request itself, so after a short read held() gives just the
    // bytes that arrived.
    start_ = offset;
  }
  return held(offset, wanted);
}

EbmlBytes FileWindow::peek(std::uint64_t offset, std::uint32_t count) {
  if (offset >= input_.size()) return EbmlBytes();
  const std::uint64_t wanted = std::min<std::uint64_t>(std::min(count, kMaxPeek), input_.size() - offset);
  if (holds(offset, wanted)) return held(offset, wanted);
  // Goes to its own block, so block_ and start_ still match each other for the next call to at().
  peeked_ = input_.readAt(offset, static_cast<std::uint32_t>(wanted));
  return EbmlBytes(peeked_.bytes.get(), peeked_.count);
}
