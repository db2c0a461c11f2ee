// SPDX-License-Identifier: GPL-2.0-or-later
// Write-behind for the preview: a writer thread takes full blocks of output
// from a bounded queue and writes each at its offset, while the run goes on
// scanning and filling the next block. The blocks are the queue's own, a
// fixed few, so memory stays bounded; a block handed over is the thread's
// until it is written.
//
// The thread reserves the file's blocks some way ahead of its writes
// (fallocate, the file's size kept), which makes writing much cheaper on
// file systems that would otherwise find room for every page as it is
// written (ext4's delayed allocation); the blocks reserved past the end are
// given back when the write-behind ends. Files in memory get no reserve.
//
// Where only one core is there, or no thread can be started, there is no
// write-behind (start gives null) and the caller writes itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes `length` bytes at `offset`, continuing short writes and retrying
// EINTR. On failure sets `failure` (the strerror text, or that the output
// took no bytes) and returns false. Both the thread and a caller writing
// itself go through it, so the two report alike.
bool writeAllAt(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length, std::string& failure);

class WriteBehind {
 public:
  // A writer thread with `depth` blocks of `blockSize` bytes, or null.
  static std::unique_ptr<WriteBehind> start(std::uint32_t blockSize, std::uint32_t depth);
  // Waits until every queued block is written, then ends the thread and
  // gives back the blocks reserved past the file's end.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // A block of blockSize bytes to fill; waits while all are queued.
  std::uint8_t* take();
  // Hands a block from take() to the thread: `count` bytes of it are to be
  // written at `offset` of `fd`. Once a write has failed, blocks are
  // returned unwritten.
  void queue(int fd, std::uint64_t offset, std::uint8_t* block, std::uint32_t count);
  // Waits until everything queued so far is written.
  void drain();
  // The reason of the first failed write, empty while all is well (or not
  // yet known).
  std::string failure();

 private:
  struct Pending {
    int fd;
    std::uint64_t offset;
    std::uint8_t* block;
    std::uint32_t count;
  };
  WriteBehind(std::uint32_t blockSize, std::uint32_t depth);
  void work();
  void reserveFor(const Pending& next);

  std::vector<std::unique_ptr<std::uint8_t[]>> storage_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint8_t*> free_;
  std::deque<Pending> queued_;
  // Blocks of reservedFd_ are reserved up to reserved_; reserving_ ends at
  // the first refusal.
  int reservedFd_ = -1;
  std::uint64_t reserved_ = 0;
  bool reserving_ = true;
  bool writing_ = false;
  bool stopping_ = false;
  std::string failure_;
  std::thread thread_;
};
