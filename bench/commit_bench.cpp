// SPDX-License-Identifier: GPL-2.0-or-later
// What replacing a large preview costs with each commit mechanism of
// writer/replaced_file.h, against writing the same bytes where no file was:
// the unnamed file (O_TMPFILE) swapped in, a named temporary swapped in, a
// rename onto the older file (what a file system without the swap gets; ext4
// then writes the new file out first), and removing the older file before a
// plain rename. Each round writes SIZE bytes in 1 MiB blocks and commits;
// the older file is made and everything flushed, untimed, before each.
//
//   commit_bench DIR SIZE-BYTES ROUNDS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "writer/replaced_file.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;

int noExchange(int, const char*, const char*) {
  errno = EINVAL;
  return -1;
}

bool writeFile(int fd, std::uint64_t size, const std::vector<char>& block) {
  for (std::uint64_t at = 0; at < size; at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
    if (::pwrite(fd, block.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) return false;
  }
  return true;
}

void makeOlder(const std::string& path, std::uint64_t size, const std::vector<char>& block) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !writeFile(fd, size, block)) std::exit(2);
  ::close(fd);
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Mode {
  const char* name;
  bool older;      // an older file is there
  bool unnamed;    // O_TMPFILE
  bool exchange;   // the swap is available
  bool removeFirst;  // the older file is removed before the commit
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: commit_bench DIR SIZE-BYTES ROUNDS\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/out.avi";
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  const int rounds = std::atoi(argv[3]);
  std::vector<char> block(kBlock, 'k');
  const Mode modes[] = {
      {"fresh (no older file)", false, true, true, false},
      {"unnamed file, swapped", true, true, true, false},
      {"named temporary, swapped", true, false, true, false},
      {"rename onto the older", true, true, false, false},
      {"remove older, then rename", true, true, true, true},
  };
  std::vector<double> writes[5], commits[5];
  const ReplaceCalls saved = replaceCalls();
  for (int r = 0; r < rounds; ++r) {
    for (int m = 0; m < 5; ++m) {
      const Mode& mode = modes[m];
      ::unlink(path.c_str());
      if (mode.older) makeOlder(path, size, block);
      ::sync();
      replaceCalls() = saved;
      replaceCalls().unnamedFiles = mode.unnamed;
      if (!mode.exchange) replaceCalls().exchange = noExchange;
      const auto start = std::chrono::steady_clock::now();
      ReplacedFile file;
      if (!file.create(path) || !writeFile(file.fd(), size, block)) return 2;
      const auto commitStart = std::chrono::steady_clock::now();
      if (mode.removeFirst) ::unlink(path.c_str());
      std::string failure;
      if (!commitReplacedFiles({&file}, failure)) {
        std::fprintf(stderr, "%s: %s\n", mode.name, failure.c_str());
        return 2;
      }
      commits[m].push_back(seconds(commitStart));
      writes[m].push_back(std::chrono::duration<double>(commitStart - start).count());
    }
  }
  ::unlink(path.c_str());
  // The writes are the same in every mode (though slower after the older
  // file was just made); the commit is what the mechanisms change.
  const double freshWrite = median(writes[0]);
  std::printf("Commit of a %.2f GiB preview, %d rounds, %ld cores:\n", size / 1073741824.0, rounds,
              ::sysconf(_SC_NPROCESSORS_ONLN));
  for (int m = 0; m < 5; ++m) {
    std::printf("  %-28s write median %7.4f s, commit median %7.4f s, commit / fresh write %.3f\n", modes[m].name,
                median(writes[m]), median(commits[m]), median(commits[m]) / freshWrite);
  }
  return 0;
}
