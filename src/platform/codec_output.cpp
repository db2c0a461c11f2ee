// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/codec_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/memory_shortage.h"

namespace {

struct ProtectedFile {
  bool set = false;
  dev_t device = 0;
  ino_t inode = 0;
};

ProtectedFile gProtected;

bool isProtected(const struct stat& status) {
  return gProtected.set && status.st_dev == gProtected.device && status.st_ino == gProtected.inode;
}

// The codec log file, ready to be written from its start; -1 when the path
// is not a regular file we may empty.
int openCodecLog(const char* path) {
  // Non-blocking, so that a FIFO waiting for a reader cannot stop the run.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat status {};
  const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && !isProtected(status) &&
                      // Another name for the same file would be emptied too.
                      status.st_nlink == 1 &&
                      ::fcntl(fd, F_SETFL, 0) == 0 &&
                      // Emptied only when it holds something: truncating an
                      // empty file still costs a metadata update, many times
                      // per search.
                      (status.st_size == 0 || ::ftruncate(fd, 0) == 0);
  if (usable) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

void protectFromCodecOutput(int fd) {
  gProtected = ProtectedFile{};
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return;
  gProtected.set = true;
  gProtected.device = status.st_dev;
  gProtected.inode = status.st_ino;
}

CodecOutputLog::CodecOutputLog(const char* path) {
  fd_ = openCodecLog(path);
  file_ = fd_ >= 0;
  if (fd_ < 0) fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

CodecOutputLog::~CodecOutputLog() {
  if (fd_ >= 0) ::close(fd_);
}

void CodecOutputLog::empty() {
  // Standard output shares this descriptor's offset while it is redirected,
  // so the offset tells whether the last call printed anything.
  if (!file_ || ::lseek(fd_, 0, SEEK_CUR) <= 0) return;
  if (::ftruncate(fd_, 0) == 0) ::lseek(fd_, 0, SEEK_SET);
}

CodecOutputBracket::CodecOutputBracket(const char* path) : ownLog_(std::make_unique<CodecOutputLog>(path)) {
  redirectTo(*ownLog_);
}

CodecOutputBracket::CodecOutputBracket(CodecOutputLog& log) { redirectTo(log); }

void CodecOutputBracket::redirectTo(CodecOutputLog& log) {
  std::fflush(stdout);
  const bool outputOpen = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
  savedOutput_ = outputOpen ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
  log.empty();
  if (log.fd() < 0) return;
  // Without a copy (no descriptor left) there would be no way back to the
  // standard output of before, and the number would be free for the next
  // file the run opens: the preview. What the codec prints then goes where
  // standard output goes.
  if (outputOpen && savedOutput_ < 0) return;
  redirected_ = ::dup2(log.fd(), STDOUT_FILENO) >= 0;
}

CodecOutputBracket::~CodecOutputBracket() {
  std::fflush(stdout);
  if (savedOutput_ >= 0) {
    ::dup2(savedOutput_, STDOUT_FILENO);
    ::close(savedOutput_);
  } else if (redirected_) {
    // Standard output was closed before: close it again.
    ::close(STDOUT_FILENO);
  }
}

namespace {

thread_local CodecOutputCapture* activeCapture = nullptr;

}  // namespace

void printCodecText(const char* text) {
  if (activeCapture != nullptr) {
    // Called from the decoder's log callback, through C code that nothing
    // may be thrown through: text with no memory to keep it is dropped.
    try {
      activeCapture->keep(text);
    } catch (const std::bad_alloc&) {
      noteMemoryShortage();
    }
  } else {
    std::fputs(text, stdout);
  }
}

CodecOutputCapture::CodecOutputCapture() : outer_(activeCapture) { activeCapture = this; }

CodecOutputCapture::~CodecOutputCapture() { activeCapture = outer_; }

std::string CodecOutputCapture::take() {
  std::string taken;
  taken.swap(text_);
  return taken;
}
