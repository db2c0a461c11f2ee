// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/write_behind.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "common/cpu_count.h"

namespace {

// Blocks are reserved beyond the end of the block being written by as much
// as is written before it, at least the first and at most the second: a
// small preview reserves little, a large one in large steps.
constexpr std::uint64_t kLeastReserve = 1u << 20;
constexpr std::uint64_t kMostReserve = 64u << 20;

// A file in memory (tmpfs, memfd) gains nothing from a reserve, whose pages
// would be memory taken early.
bool inMemory(int fd) {
  struct statfs system {};
  return ::fstatfs(fd, &system) == 0 && system.f_type == TMPFS_MAGIC;
}

}  // namespace

bool writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length, std::string& failure) {
  while (length > 0) {
    const ssize_t wrote = ::pwrite(fd, bytes, static_cast<std::size_t>(length), static_cast<off_t>(offset));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      return false;
    }
    // A zero return sets no errno, and retrying it could loop forever.
    if (wrote == 0) {
      failure = "the output accepted no bytes";
      return false;
    }
    // After a short write the loop resumes where it stopped: 4096 of 1048576 bytes written at
    // offset 0 leave 1044480 to write at offset 4096.
    offset += static_cast<std::uint64_t>(wrote);
    bytes += wrote;
    length -= static_cast<std::uint64_t>(wrote);
  }
  return true;
}

std::unique_ptr<WriteBehind> WriteBehind::start(std::uint32_t blockSize, std::uint32_t depth) {
  if (usableProcessors() < 2 || depth == 0) return nullptr;
  std::unique_ptr<WriteBehind> writer(new (std::nothrow) WriteBehind(blockSize, depth));
  // Running out of memory in the constructor shows as fewer than `depth` blocks; the partial
  // object is then destroyed, its destructor returning early because no thread was started.
  if (!writer || writer->free_.size() != depth) return nullptr;
  try {
    writer->thread_ = std::thread([w = writer.get()] { w->work(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return writer;
}

WriteBehind::WriteBehind(std::uint32_t blockSize, std::uint32_t depth) {
  for (std::uint32_t i = 0; i < depth; ++i) {
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[blockSize]);
    if (!block) return;
    free_.push_back(block.get());
    storage_.push_back(std::move(block));
  }
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // The reserve past the end goes back; the file keeps its size.
  struct stat status {};
  if (reservedFd_ >= 0 && ::fstat(reservedFd_, &status) == 0) {
    const int given = ::ftruncate(reservedFd_, status.st_size);
    (void)given;  // a failure leaves the reserve in place, nothing worse
  }
}

std::uint8_t* WriteBehind::take() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !free_.empty(); });
  std::uint8_t* block = free_.back();
  free_.pop_back();
  return block;
}

void WriteBehind::queue(int fd, std::uint64_t offset, std::uint8_t* block, std::uint32_t count) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_.empty()) {
      queued_.push_back({fd, offset, block, count});
    } else {
      // The block goes straight back, so that take still finds one after a failure; the caller
      // learns of the failure from failure().
      free_.push_back(block);
    }
  }
  // take, drain and work wait on this one condition variable for different things, so waking a
  // single waiter could pick the wrong one.
  changed_.notify_all();
}

void WriteBehind::drain() {
  std::unique_lock<std::mutex> hold(lock_);
  // An empty queue is not enough: work pops a block before writing it, and writing_ covers that
  // gap.
  changed_.wait(hold, [this] { return queued_.empty() && !writing_; });
}

std::string WriteBehind::failure() {
  std::lock_guard<std::mutex> hold(lock_);
  return failure_;
}

// Writes the queued blocks in the order they came, each at its offset; after
// a failure the rest are given back unwritten.
void WriteBehind::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, and all written
    const Pending next = queued_.front();
    queued_.pop_front();
    const bool write = failure_.empty();
    writing_ = true;
    hold.unlock();
    if (write) reserveFor(next);
    std::string failure;
    const bool ok = !write || writeAllAt(next.fd, next.offset, next.block, next.count, failure);
    hold.lock();
    writing_ = false;
    if (!ok && failure_.empty()) failure_ = failure;
    free_.push_back(next.block);
    changed_.notify_all();
  }
}

// Reserves the file's blocks from what is reserved (or from the block, in
// a file not reserved yet) to some way past the block's end. A refusal (a
// device, a file system without it, a full disk) ends the reserving; the
// writes go on without it.
void WriteBehind::reserveFor(const Pending& next) {
  const std::uint64_t end = next.offset + next.count;
  if (!reserving_ || (next.fd == reservedFd_ && end <= reserved_)) return;
  if (next.fd != reservedFd_ && inMemory(next.fd)) {
    reserving_ = false;
    return;
  }
  const std::uint64_t from = next.fd == reservedFd_ ? reserved_ : next.offset;
  const std::uint64_t to = end + std::min(std::max(end, kLeastReserve), kMostReserve);
  if (::fallocate(next.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) != 0) {
    reserving_ = false;
    return;
  }
  reservedFd_ = next.fd;
  reserved_ = to;
}
