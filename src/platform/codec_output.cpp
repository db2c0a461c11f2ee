#include "platform/codec_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

CodecOutputBracket::CodecOutputBracket(const char* path) {
  std::fflush(stdout);
  savedOutput_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  int target = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  // Emptied only when it holds something: truncating an empty file still
  // costs the file system a metadata update, many times per search.
  struct stat status {};
  if (target >= 0 && ::fstat(target, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    if (::ftruncate(target, 0) != 0) {
      ::close(target);
      target = -1;
    }
  }
  if (target < 0) target = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (target < 0) return;
  redirected_ = ::dup2(target, STDOUT_FILENO) >= 0;
  ::close(target);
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
