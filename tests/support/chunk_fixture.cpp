// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/chunk_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Gathers fixture bytes through chained calls that remember where each chunk's tag landed, and
// makes filler payloads to put in them. The scratch helpers place files in one directory per
// process, created at the first request for a path and removed at normal exit. Tests can therefore
// reuse file names without meeting those of a parallel process.
ChunkFixture& ChunkFixture::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ChunkFixture& ChunkFixture::zeros(std::uint32_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

// Only the size field uses `declared`; the data is written whole whatever it says. A test can so
// declare 1000 bytes and supply 64.
ChunkFixture& ChunkFixture::chunkDeclared(const std::string& tag, const Bytes& data, std::uint32_t declared) {
  if (tag.size() != 4) throw std::invalid_argument("tag must be four letters");
  // Recorded before the tag is written, so tagOffset(n) gives the tag itself and ref(n) the size
  // field behind it.
  tagOffsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  bytes_.insert(bytes_.end(), tag.begin(), tag.end());
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

ChunkFixture& ChunkFixture::chunk(const std::string& tag, const Bytes& data, std::uint32_t slack) {
  chunkDeclared(tag, data, static_cast<std::uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), slack, 0x80);
  return *this;
}

ChunkFixture& ChunkFixture::key(std::uint32_t size, const std::string& tag) {
  return chunk(tag, payload(size, 5));
}

ChunkFixture& ChunkFixture::delta(std::uint32_t size, const std::string& tag) {
  return chunk(tag, payload(size, 0x40));
}

ChunkFixture& ChunkFixture::audio(std::uint32_t size, const std::string& tag) {
  return chunk(tag, payload(size, 0x80));
}

void ChunkFixture::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

Bytes mp3Payload(std::uint32_t size, std::uint8_t bitrateByte) {
  Bytes data = payload(size, 0xFF);
  // With fewer than four bytes the header does not fit, and only the leading 0xFF is set.
  if (size >= 4) {
    data[1] = 0xFB;
    data[2] = bitrateByte;
    data[3] = 0x44;
  }
  return data;
}

Bytes mp3Frames(std::uint32_t count, std::uint32_t frameBytes, std::uint8_t bitrateByte) {
  Bytes frames;
  const Bytes frame = mp3Payload(frameBytes, bitrateByte);
  for (std::uint32_t i = 0; i < count; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
  return frames;
}

Bytes payload(std::uint32_t size, std::uint8_t first) {
  Bytes data(size, 0x80);
  if (size > 0) data[0] = first;
  return data;
}

namespace {

// The test process's scratch directory, removed with everything in it when
// the process ends (kept when KINOTRAIL_KEEP_SCRATCH is set, to look at).
class ProcessScratchDirectory {
 public:
  ProcessScratchDirectory() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/kinotrail-test-XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (made == nullptr) throw std::runtime_error("cannot make scratch directory");
    path_ = made;
  }
  ~ProcessScratchDirectory() {
    if (std::getenv("KINOTRAIL_KEEP_SCRATCH") != nullptr) return;
    // With an error_code, a failed removal is reported there and does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string scratchPath(const std::string& name) {
  // Initialised on the first call and shared by later ones; its destructor runs at normal exit, so
  // a crashed process leaves its directory behind.
  static const ProcessScratchDirectory dir;
  return dir.path() + "/" + name;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without entries.
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order, so sorting lets tests compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string freshDir(const std::string& name) {
  // The result of mkdir is not checked, as it also fails when the directory is already there from
  // an earlier call.
  const std::string dir = scratchPath(name);
  ::mkdir(dir.c_str(), 0755);
  for (const auto& entry : namesIn(dir)) ::unlink((dir + "/" + entry).c_str());
  return dir;
}

std::string saveScratch(const std::string& name, const Bytes& bytes) {
  const std::string path = scratchPath(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this check also catches a path that
  // cannot be opened.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

Bytes readFileBytes(const std::string& path) {
  // A file that cannot be opened reads as empty bytes, not as an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
