// SPDX-License-Identifier: GPL-2.0-or-later
// Positioned writes to one file through a large staging buffer. Bytes are
// placed at absolute offsets; those at or past the end of what is staged are
// collected in memory and reach the file in large blocks, at the latest in
// flush. A payload of 64 KiB or more goes to the file directly.
//
// Where a second core is there, full blocks are written behind by a writer
// thread (writer/write_behind.h) while the caller goes on; flush waits for
// them. Large payloads then go through the blocks too. The file's bytes are
// the same either way.
//
// The first failed write (or read back) makes that call and every later one
// return false; failure() then says why. A block written behind that fails
// is reported by the next call that hands one over, or by flush.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "writer/write_behind.h"

class StagedFile {
 public:
  // Writes through `fd`, which it never closes.
  explicit StagedFile(int fd);
  // Waits for the blocks written behind; what is still staged is dropped.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Places `length` bytes at `offset`. Bytes skipped over between the end of
  // the staged data and `offset` are staged as zeros; a write before the
  // staged data goes to the file after what is staged has been flushed.
  bool put(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t length);
  // Stages zeros from the end of the staged data up to `end`.
  bool zeroTo(std::uint64_t end);
  // Writes everything staged to the file, and waits until it is written.
  bool flush();
  // Reads up to `length` flushed bytes at `offset` into `out`: the count read,
  // 0 at the end of the file, -1 on an error (errno tells which).
  std::int64_t readBack(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) const;

  // One past the last byte placed so far.
  std::uint64_t end() const { return stagedStart_ + stagedCount_; }

  // Records the reason of the first failure; always false.
  bool fail(const std::string& reason);
  // The reason of the first failure, empty while all is well.
  const std::string& failure() const { return failure_; }

 private:
  bool appendStaged(const std::uint8_t* bytes, std::uint32_t length);
  // Sends the staged bytes on: to the writer thread, else to the file.
  bool handOver();
  bool writeThrough(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length);

  const int fd_;
  std::unique_ptr<WriteBehind> behind_;  // null: every write is the caller's
  std::unique_ptr<std::uint8_t[]> ownStaging_;
  // The staging buffer (own, or a block of behind_) holds the file's bytes
  // from stagedStart_ on.
  std::uint8_t* staging_ = nullptr;
  std::uint64_t stagedStart_ = 0;
  std::uint32_t stagedCount_ = 0;
  std::string failure_;
};
