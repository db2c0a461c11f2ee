// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/file_window.h"

#include <algorithm>

EbmlBytes FileWindow::at(std::uint64_t offset, std::uint32_t count) {
  if (offset >= input_.size()) return EbmlBytes();
  const std::uint64_t wanted = std::min<std::uint64_t>(count, input_.size() - offset);
  const bool held = block_.bytes && offset >= start_ && offset - start_ + wanted <= block_.count;
  if (!held) {
    block_ = input_.readAt(offset, std::max(count, kFileWindowSize));
    start_ = offset;
  }
  const std::uint64_t from = offset - start_;
  return EbmlBytes(block_.bytes.get() + from, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block_.count - from)));
}
