#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/codec_table.h"
#include "source/byte_codec.h"
#include "source/input_file.h"
#include "source/keyframe_rules.h"

void fuzzFailure(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

void silenceStandardOutput() {
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

MemoryFile::MemoryFile(const char* name) {
  fd_ = ::memfd_create(name, MFD_CLOEXEC);
  if (fd_ < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

void MemoryFile::replace(const std::uint8_t* bytes, std::size_t size) {
  FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
}

std::vector<std::uint8_t> MemoryFile::contents() const {
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  FUZZ_CHECK(size >= 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(got > 0);
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

void openMemoryInput(MemoryFile& file, const std::uint8_t* bytes, std::size_t size) {
  file.replace(bytes, size);
  FUZZ_CHECK(openInput(file.path()));
  FUZZ_CHECK(runInput().size() == size);
}

std::uint32_t le32(const std::uint8_t* b) { return ByteCodec().decode(b); }

SplitInput splitInput(const std::uint8_t* data, std::size_t length, std::size_t prefixSize) {
  const std::size_t taken = length < prefixSize ? length : prefixSize;
  SplitInput split{std::vector<std::uint8_t>(prefixSize, 0), data + taken,
                   static_cast<std::uint32_t>(length - taken)};
  std::copy(data, data + taken, split.prefix.begin());
  return split;
}

fourcc codecFromByte(std::uint8_t choice) {
  return kCodecTable[choice % (sizeof kCodecTable / sizeof kCodecTable[0])].code;
}

// ---- reference searches ----

namespace {

bool inside(std::uint32_t size, std::uint32_t at, std::uint32_t last) {
  return std::uint64_t{at} + last < size;
}

bool typeIs(const std::uint8_t* b, std::uint32_t at, char c2, char c3) {
  return b[at + 2] == static_cast<std::uint8_t>(c2) && b[at + 3] == static_cast<std::uint8_t>(c3);
}

}  // namespace

bool ReferenceScan::keyframeByFirstByte(std::uint32_t at) const {
  return inside(size, at, 8) && bytes[at + 8] >= 1 && bytes[at + 8] <= 15;
}

bool ReferenceScan::keyframeByCodec(std::uint32_t at) const {
  const CodecInfo* info = findCodec(codec);
  if (info == nullptr) return keyframeByFirstByte(at);
  // The rule itself has its own tests; here it sees the bytes the file holds.
  if (!inside(size, at, 8)) return false;
  return payloadIsKeyframe(info->keyframeRule, bytes + at + 8, size - (at + 8), le32(bytes + at + 4));
}

bool ReferenceScan::isIndex(std::uint32_t at) const {
  return inside(size, at, 3) && le32(bytes + at) == kTagIndex;
}

bool ReferenceScan::isStreamZeroVideo(std::uint32_t at) const {
  return inside(size, at, 3) && bytes[at] == '0' && bytes[at + 1] == '0' &&
         (typeIs(bytes, at, 'd', 'c') || typeIs(bytes, at, 'd', 'b'));
}

ChunkRef ReferenceScan::nthKeyframe(std::uint32_t dataStart, std::int32_t n) const {
  if (n < 1) return kNotFound;
  for (std::uint32_t at = dataStart; at < size; ++at) {
    if (isIndex(at)) return kNotFound;
    if (isStreamZeroVideo(at) && keyframeByCodec(at) && --n == 0) return at + 4;
  }
  return kNotFound;
}

ChunkRef ReferenceScan::nextKeyframe(std::uint32_t from) const {
  for (std::uint32_t at = from; at < size; ++at) {
    if (isIndex(at)) return kNotFound;
    if (isStreamZeroVideo(at) && keyframeByCodec(at)) return at + 4;
  }
  return kNotFound;
}

ChunkRef ReferenceScan::nextChunk(std::uint32_t from, ChunkKind& kind) const {
  for (std::uint32_t at = from; at < size; ++at) {
    if (!inside(size, at, 3)) break;
    if (isIndex(at)) {
      kind = ChunkKind::IndexReached;
      return at + 4;
    }
    if (bytes[at] != '0' || (bytes[at + 1] != '0' && bytes[at + 1] != '1')) continue;
    if (typeIs(bytes, at, 'd', 'c')) {
      kind = keyframeByCodec(at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(bytes, at, 'd', 'b')) {
      kind = keyframeByFirstByte(at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (typeIs(bytes, at, 'w', 'b')) {
      kind = ChunkKind::Audio;
    } else if (typeIs(bytes, at, 'p', 'c')) {
      kind = ChunkKind::PaletteChange;
    } else {
      continue;
    }
    return at + 4;
  }
  return kNotFound;
}

// ---- preview reader ----

namespace {

std::uint32_t at32(const std::vector<std::uint8_t>& file, std::size_t offset) {
  FUZZ_CHECK(offset + 4 <= file.size());
  return le32(file.data() + offset);
}

constexpr std::uint32_t kMovieList = 6144;
constexpr std::uint32_t kMovieListSize = 6148;
constexpr std::uint32_t kMovi = 6152;
constexpr std::uint32_t kFirstChunk = 6156;
constexpr std::uint32_t kAudioList = 2292;
constexpr std::uint32_t kVideoScale = 128;

}  // namespace

void checkPreviewFile(const std::vector<std::uint8_t>& file, const std::vector<AppendedChunk>& chunks, bool audio) {
  FUZZ_CHECK(file.size() >= kFirstChunk + 8);
  FUZZ_CHECK(at32(file, 0) == makeFourcc("RIFF"));
  FUZZ_CHECK(at32(file, 8) == makeFourcc("AVI "));
  FUZZ_CHECK(at32(file, kAudioList) == (audio ? makeFourcc("LIST") : makeFourcc("JUNK")));
  FUZZ_CHECK(at32(file, kVideoScale) != 0);
  FUZZ_CHECK(at32(file, kMovieList) == makeFourcc("LIST"));
  FUZZ_CHECK(at32(file, kMovi) == makeFourcc("movi"));

  std::uint64_t position = kFirstChunk;
  std::vector<std::uint64_t> offsets;
  for (const AppendedChunk& chunk : chunks) {
    FUZZ_CHECK(position % 2 == 0);
    const auto length = static_cast<std::uint32_t>(chunk.payload.size());
    FUZZ_CHECK(position + 8 + length <= file.size());
    const fourcc tag = chunk.kind == ChunkKind::Audio ? kTagAudio : kTagVideoCompressed;
    FUZZ_CHECK(at32(file, position) == tag);
    FUZZ_CHECK(at32(file, position + 4) == length);
    FUZZ_CHECK(std::equal(chunk.payload.begin(), chunk.payload.end(), file.begin() + position + 8));
    if (length % 2 == 1) FUZZ_CHECK(file[position + 8 + length] == 0);
    offsets.push_back(position);
    position += 8 + length + (length & 1u);
  }
  const std::uint64_t moviEnd = position;
  FUZZ_CHECK(at32(file, kMovieListSize) == moviEnd - kMovi);
  FUZZ_CHECK(at32(file, moviEnd) == kTagIndex);
  FUZZ_CHECK(at32(file, moviEnd + 4) == 16 * chunks.size());
  FUZZ_CHECK(file.size() == moviEnd + 8 + 16 * chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::uint64_t entry = moviEnd + 8 + 16 * i;
    const ChunkKind kind = chunks[i].kind;
    FUZZ_CHECK(at32(file, entry) == (kind == ChunkKind::Audio ? kTagAudio : kTagVideoCompressed));
    FUZZ_CHECK(at32(file, entry + 4) == (kind == ChunkKind::Keyframe ? 16u : 0u));
    FUZZ_CHECK(at32(file, entry + 8) == offsets[i] - kMovi);
    FUZZ_CHECK(at32(file, entry + 12) == chunks[i].payload.size());
  }
}
