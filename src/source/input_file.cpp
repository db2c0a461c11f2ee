// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/byte_codec.h"
#include "source/avi_header_layout.h"

namespace {

// Small reads and the scanner's windows are served from a read buffer of
// this many bytes, refilled as the scan moves on: small enough to stay in
// the processor's cache, large enough that refills are few. Larger reads go
// straight from the file into the caller's block.
constexpr std::uint32_t kBufferSize = 1u << 20;
constexpr std::uint32_t kMaxView = 64u << 10;
// A refill keeps this much of what lies before the offset asked for: the
// scan runs ahead through a chunk's data to find the next tag, and the chunk
// read that follows goes back for that data.
constexpr std::uint32_t kBackMargin = 256u << 10;

// Reads up to `length` bytes at `offset`, retrying short reads and EINTR.
// A read error ends the block early, like the end of the file.
std::uint32_t readFully(int fd, std::uint8_t* out, std::uint32_t length, std::uint64_t offset) {
  std::uint32_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

}  // namespace

InputFile::InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {
  // The scan reads the file front to back: the system's read-ahead window
  // grows, so that a cold file streams from the disk while the scan works on
  // what it has. (Asking for the pages ahead, POSIX_FADV_WILLNEED, reads them
  // on the scanning thread and measured slower.) A hint: its failure costs
  // nothing but speed.
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(other.fd_, -1);
  size_ = std::exchange(other.size_, 0);
  buffer_ = std::move(other.buffer_);
  bufferStart_ = std::exchange(other.bufferStart_, 0);
  bufferCount_ = std::exchange(other.bufferCount_, 0);
  dataStart_ = std::exchange(other.dataStart_, std::nullopt);
  return *this;
}

// Bytes of [offset, offset + length) that lie inside the input.
std::uint32_t InputFile::clampToInput(std::uint64_t offset, std::uint32_t length) const {
  if (offset >= size_) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size_ - offset));
}

namespace {

constexpr ReportLine kInputMissing{"input_missing", ReportTopic::Refusal, "File %s not found. Check your thingie.\n",
                                   "path"};
constexpr ReportLine kInputUnopened{"input_unopened", ReportTopic::Refusal,
                                    "File %s cannot be opened: %s. Check your thingie.\n", "path cause"};
constexpr ReportLine kInputIrregular{"input_irregular", ReportTopic::Refusal,
                                     "File %s is not a regular file. Check your thingie.\n", "path"};
constexpr ReportLine kInputOpened{"input_opened", ReportTopic::Input, "File %s opened successfully.\n", "path"};
constexpr ReportLine kInputSize{"input_size", ReportTopic::Input, "File size: %ld bytes (%f MB)\n",
                                "size -"};

}  // namespace

std::optional<InputFile> openInput(const std::string& path, Report& report) {
  // Non-blocking so that a FIFO given as input cannot hang the open; the
  // regular-file check below refuses it anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      report.tell(kInputMissing, {path});
    } else {
      report.tell(kInputUnopened, {path, std::strerror(errno)});
    }
    return std::nullopt;
  }
  struct stat status {};
  // A file that says it is empty yet gives bytes (such as those under
  // /proc) has no size to scan by.
  std::uint8_t probe = 0;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_size == 0 && readFully(fd, &probe, 1, 0) != 0)) {
    report.tell(kInputIrregular, {path});
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  report.tell(kInputOpened, {path});
  report.tell(kInputSize, {size, static_cast<double>(size) / 1048576.0});
  return InputFile(fd, size);
}

bool InputFile::buffered(std::uint64_t offset, std::uint32_t count) const {
  return offset >= bufferStart_ && offset - bufferStart_ + std::uint64_t{count} <= bufferCount_;
}

// Refills the buffer to hold the input from a little before `offset`,
// keeping the bytes it already holds from there on.
void InputFile::refill(std::uint64_t offset) const {
  if (!buffer_) buffer_.reset(new std::uint8_t[kBufferSize]);
  const std::uint64_t start = offset > kBackMargin ? offset - kBackMargin : 0;
  const std::uint64_t end = bufferStart_ + bufferCount_;
  std::uint32_t kept = 0;
  if (start >= bufferStart_ && start < end) {
    kept = static_cast<std::uint32_t>(end - start);
    std::memmove(buffer_.get(), buffer_.get() + (start - bufferStart_), kept);
  }
  bufferStart_ = start;
  bufferCount_ =
      kept + readFully(fd_, buffer_.get() + kept, clampToInput(start + kept, kBufferSize - kept),
                       start + kept);
}

const std::uint8_t* InputFile::viewAt(std::uint64_t offset, std::uint32_t length, std::uint32_t& count) const {
  count = std::min(clampToInput(offset, length), kMaxView);  // callers never ask for more
  if (count == 0) return nullptr;
  if (!buffered(offset, count)) {
    refill(offset);
    if (!buffered(offset, 1)) {
      count = 0;
      return nullptr;
    }
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bufferStart_ + bufferCount_ - offset));
  }
  return buffer_.get() + (offset - bufferStart_);
}

const std::uint8_t* InputFile::bufferedBytes(std::uint64_t offset, std::uint32_t length) const {
  if (!buffer_ || clampToInput(offset, length) != length || !buffered(offset, length)) return nullptr;
  return buffer_.get() + (offset - bufferStart_);
}

ReadBlock InputFile::readAt(std::uint64_t offset, std::uint32_t length) const {
  ReadBlock block;
  block.bytes.reset(new std::uint8_t[length == 0 ? 1 : length]);
  block.length = length;
  const std::uint32_t wanted = clampToInput(offset, length);
  const std::uint64_t end = offset + wanted;
  // What the buffer holds of the block's end is copied from it; the rest
  // comes from the file.
  std::uint32_t head = wanted;
  if (buffer_ && end > bufferStart_ && end - bufferStart_ <= bufferCount_) {
    head = offset < bufferStart_ ? static_cast<std::uint32_t>(bufferStart_ - offset) : 0;
    std::memcpy(block.bytes.get() + head, buffer_.get() + (offset + head - bufferStart_), wanted - head);
  }
  block.count = head == 0 ? wanted : readFully(fd_, block.bytes.get(), head, offset);
  if (block.count == head) block.count = wanted;
  return block;
}

std::uint64_t InputFile::findDataStart() const {
  if (!dataStart_) dataStart_ = scanForDataStart();
  return *dataStart_;
}

std::uint64_t InputFile::scanForDataStart() const {
  // Every byte counts, the final partial window included: a short file
  // that holds data is not "made entirely of zeros".
  for (std::uint64_t base = 0; base < size_; base += kWindowSize) {
    // A hole of a sparse file (a download preallocated, then cut short)
    // reads as zeros: jump over it rather than read it.
    const off_t data = ::lseek(fd_, static_cast<off_t>(base), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return kNotFound;  // nothing but holes from here on
    if (data > static_cast<off_t>(base)) base = static_cast<std::uint64_t>(data);
    if (base >= size_) break;
    std::uint32_t count = 0;
    const std::uint8_t* window = viewAt(base, kWindowSize, count);
    if (window == nullptr) break;
    // Zero-filled heads can be long: skip zero words before looking at bytes.
    std::uint32_t i = 0;
    for (std::uint64_t word = 0; i + sizeof word <= count; i += sizeof word) {
      std::memcpy(&word, window + i, sizeof word);
      if (word != 0) break;
    }
    for (; i < count; ++i) {
      if (window[i] != 0) return base + i;
    }
  }
  return kNotFound;
}

// A fresh header block; bytes past the end of a short input are zero.
ReadBlock InputFile::headerBlock() const {
  ReadBlock block = readAt(0, kHeaderProbeSize);
  std::memset(block.bytes.get() + block.count, 0, block.length - block.count);
  return block;
}

bool InputFile::hasAviHeader() const {
  const ReadBlock block = headerBlock();
  return byteCodec().decode(block.bytes.get() + kProbeRiffTagOffset) == kRiffTag &&
         byteCodec().decode(block.bytes.get() + kProbeFormOffset) == kAviForm;
}

std::uint16_t InputFile::headerWidth() const {
  const ReadBlock block = headerBlock();
  return static_cast<std::uint16_t>(byteCodec().decode(block.bytes.get() + kProbeWidthOffset));
}

std::uint16_t InputFile::headerHeight() const {
  const ReadBlock block = headerBlock();
  // A negative height marks a top-down bitmap: the picture is as high as
  // the magnitude.
  const std::uint32_t height = byteCodec().decode(block.bytes.get() + kProbeHeightOffset);
  const bool topDown = (height >> 31) != 0;
  return static_cast<std::uint16_t>(topDown ? 0u - height : height);
}

double InputFile::headerFrameRate() const {
  const ReadBlock block = headerBlock();
  const double rate = byteCodec().decode(block.bytes.get() + kProbeRateOffset);
  const double scale = byteCodec().decode(block.bytes.get() + kProbeScaleOffset);
  return rate / scale;  // not finite when scale is 0; the caller judges it
}

bool InputFile::headerCompression(fourcc& code) const {
  const ReadBlock block = headerBlock();
  if (byteCodec().decode(block.bytes.get() + kProbeStreamTypeOffset) != kStreamTypeVideo ||
      byteCodec().decode(block.bytes.get() + kProbeFormatTagOffset) != kTagStreamFormat) {
    return false;
  }
  code = byteCodec().decode(block.bytes.get() + kProbeCompressionOffset);
  return true;
}
