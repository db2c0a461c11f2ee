// SPDX-License-Identifier: GPL-2.0-or-later
// Drops a file's pages from the page cache, so that the next reader reads
// it from the disk; built by bench/copy_bench.sh. Dirty pages are written
// first, as only clean ones can be dropped. Needs no privileges.
//
//   drop_pages FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    int error = fd < 0 || ::fdatasync(fd) != 0 ? errno : 0;
    if (error == 0) error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // gives the error, sets no errno
    if (error != 0) {
      std::fprintf(stderr, "drop_pages: %s: %s\n", argv[i], std::strerror(error));
      status = 1;
    }
    if (fd >= 0) ::close(fd);
  }
  return status;
}
