// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/staged_file.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Staged output is written in blocks of this size; a payload at least this
// large goes to the file directly instead of through the buffer.
constexpr std::uint32_t kStagingSize = 1u << 20;
constexpr std::uint32_t kWriteThroughSize = 64u << 10;
// Blocks written behind: the one being filled and those queued.
constexpr std::uint32_t kWriteBehindDepth = 4;

static_assert(sizeof(off_t) >= 8, "file offsets past 2 GiB need a 64-bit off_t");

}  // namespace

StagedFile::StagedFile(int fd) : fd_(fd), behind_(WriteBehind::start(kStagingSize, kWriteBehindDepth)) {
  if (behind_) {
    staging_ = behind_->take();
    return;
  }
  ownStaging_.reset(new (std::nothrow) std::uint8_t[kStagingSize]);
  staging_ = ownStaging_.get();
  if (!staging_) failure_ = std::strerror(ENOMEM);
}

StagedFile::~StagedFile() = default;

// The staged bytes are the file's bytes from stagedStart_ to end(). A write
// at or past the end extends them (a gap becomes zeros); a write inside them
// changes them in memory; a write before them goes to the file directly
// after the staged bytes have been flushed.
bool StagedFile::put(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t length) {
  if (!failure_.empty()) return false;
  if (length == 0) return true;
  const std::uint64_t staged = end();
  if (offset < staged) {
    const auto inside = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, staged - offset));
    if (offset >= stagedStart_) {
      std::memcpy(staging_ + (offset - stagedStart_), bytes, inside);
    } else if (!flush() || !writeThrough(offset, bytes, inside)) {
      return false;
    }
    offset += inside;
    bytes += inside;
    length -= inside;
    if (length == 0) return true;
  } else if (offset > staged && !zeroTo(offset)) {
    return false;
  }
  return appendStaged(bytes, length);
}

bool StagedFile::appendStaged(const std::uint8_t* bytes, std::uint32_t length) {
  if (behind_) {
    // Copied into the blocks, so that the writer thread writes it behind.
    while (length > 0) {
      if (stagedCount_ == kStagingSize && !handOver()) return false;
      const std::uint32_t room = std::min(length, kStagingSize - stagedCount_);
      std::memcpy(staging_ + stagedCount_, bytes, room);
      stagedCount_ += room;
      bytes += room;
      length -= room;
    }
    return true;
  }
  if (length >= kWriteThroughSize) {
    if (!flush()) return false;
    // Too large to be worth copying: straight to the file after what is
    // staged before it.
    if (!writeThrough(stagedStart_, bytes, length)) return false;
    stagedStart_ += length;
    return true;
  }
  if (length > kStagingSize - stagedCount_ && !handOver()) return false;
  std::memcpy(staging_ + stagedCount_, bytes, length);
  stagedCount_ += length;
  return true;
}

bool StagedFile::zeroTo(std::uint64_t target) {
  if (!failure_.empty()) return false;
  while (end() < target) {
    if (stagedCount_ == kStagingSize && !handOver()) return false;
    const auto room = static_cast<std::uint32_t>(std::min<std::uint64_t>(target - end(), kStagingSize - stagedCount_));
    std::memset(staging_ + stagedCount_, 0, room);
    stagedCount_ += room;
  }
  return true;
}

bool StagedFile::handOver() {
  if (!failure_.empty()) return false;
  if (stagedCount_ == 0) return true;
  if (behind_) {
    const std::string failure = behind_->failure();
    if (!failure.empty()) return fail(failure);
    behind_->queue(fd_, stagedStart_, staging_, stagedCount_);
    staging_ = behind_->take();
  } else if (!writeThrough(stagedStart_, staging_, stagedCount_)) {
    return false;
  }
  stagedStart_ += stagedCount_;
  stagedCount_ = 0;
  return true;
}

bool StagedFile::flush() {
  if (!handOver()) return false;
  if (!behind_) return true;
  behind_->drain();
  const std::string failure = behind_->failure();
  return failure.empty() || fail(failure);
}

std::int64_t StagedFile::readBack(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// Positioned writes (writeAllAt): each block lands at its absolute offset
// without a separate seek.
bool StagedFile::writeThrough(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length) {
  std::string failure;
  return writeAllAt(fd_, offset, bytes, length, failure) || fail(failure);
}

// A failed run ends soon after: nothing may still be writing then.
bool StagedFile::fail(const std::string& reason) {
  if (failure_.empty()) failure_ = reason;
  if (behind_) behind_->drain();
  return false;
}
