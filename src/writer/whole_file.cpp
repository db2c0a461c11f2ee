/*
 * Checks the target against each protected path first, then runs mkstemp, write, fsync, close and
 * rename in that order; a failure at any step after mkstemp leads to one shared exit that reports
 * the reason and unlinks the temporary file.
 */
#include "writer/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary name: the path with this suffix, the X's made unique.
constexpr char kTemporarySuffix[] = ".XXXXXX";

// Compares device and inode, so hard links and symbolic links to one file count as the same; a
// path that stat cannot reach, such as an output not made yet, matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t wrote = ::write(fd, bytes, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    const std::vector<std::string>& keep, std::string& failure) {
  for (const std::string& kept : keep) {
    if (path == kept || sameFile(path, kept)) {
      failure = "it would replace " + kept;
      return false;
    }
  }
  std::string temporary = path + kTemporarySuffix;
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    failure = std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // close may change errno, so the reason of a failed write or fsync is saved before it.
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  failure = std::strerror(written ? errno : writeError);
  ::unlink(temporary.c_str());
  return false;
}
