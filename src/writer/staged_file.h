// Positioned writes to one file through a large staging buffer. Bytes are
// placed at absolute offsets; those at or past the end of what is staged are
// collected in memory and reach the file in large blocks, at the latest in
// flush. A payload of 64 KiB or more goes to the file directly.
//
// The first failed write (or read back) makes that call and every later one
// return false; failure() then says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class StagedFile {
 public:
  // `fd` is read at every access, never closed: its owner may replace it.
  explicit StagedFile(const int& fd);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Places `length` bytes at `offset`. Bytes skipped over between the end of
  // the staged data and `offset` are staged as zeros; a write before the
  // staged data goes to the file after what is staged has been flushed.
  bool put(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t length);
  // Stages zeros from the end of the staged data up to `end`.
  bool zeroTo(std::uint64_t end);
  // Writes everything staged to the file.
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
  bool writeThrough(std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length);

  const int& fd_;
  // The staging buffer holds the file's bytes from stagedStart_ on.
  std::unique_ptr<std::uint8_t[]> staging_;
  std::uint64_t stagedStart_ = 0;
  std::uint32_t stagedCount_ = 0;
  std::string failure_;
};
