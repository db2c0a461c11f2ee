// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/byte_codec.h"
#include "common/codec_table.h"
#include "source/chunk_scanner.h"
#include "source/input_file.h"
#include "source/keyframe_rules.h"
#include "run/run_report.h"

// Support code for fuzz targets: it serves each input from memory, searches it in a plain way that
// gives reference answers, and checks a finished preview. An input goes through MemoryFile into
// openInput by path, while ReferenceScan reads a byte array directly. Its searches all come down
// to classifyAt, reached either by trying every offset or by testing the place where a declared
// size ends. A chunk reference is the offset of the size field, four bytes past the tag. A broken
// FUZZ_CHECK ends here, in a message and an abort.
void fuzzFailure(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

void silenceStandardOutput() {
  // Flushed first, so text already buffered still reaches the old output. If /dev/null can't be
  // opened, standard output stays as it was.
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
  // Emptied first, or a shorter input would keep the tail of the one before it.
  FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
  std::size_t done = 0;
  // pwrite may take only part of the bytes, so the loop goes on from what was written. The
  // explicit offset leaves the descriptor's file position out of it.
  while (done < size) {
    const ssize_t wrote = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
}

std::vector<std::uint8_t> MemoryFile::contents() const {
  // Seeking to the end gives the size. The moved file position does no harm, because the reads
  // below pass their own offsets.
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

InputFile openMemoryInput(MemoryFile& file, const std::uint8_t* bytes, std::size_t size) {
  file.replace(bytes, size);
  std::optional<InputFile> opened = openInput(file.path(), runReport());
  FUZZ_CHECK(opened && opened->size() == size);
  return std::move(*opened);
}

std::uint32_t le32(const std::uint8_t* b) { return ByteCodec().decode(b); }

// The prefix is copied, but `file` points into `data`, which must outlive the result. With 10
// bytes and a prefixSize of 18, all 10 go to the prefix, its last 8 bytes stay 0 and `size` is 0.
SplitInput splitInput(const std::uint8_t* data, std::size_t length, std::size_t prefixSize) {
  const std::size_t taken = length < prefixSize ? length : prefixSize;
  SplitInput split{std::vector<std::uint8_t>(prefixSize, 0), data + taken,
                   static_cast<std::uint32_t>(length - taken)};
  std::copy(data, data + taken, split.prefix.begin());
  return split;
}

// The remainder keeps the index inside the table, so every byte value chooses an entry.
fourcc codecFromByte(std::uint8_t choice) {
  return kCodecTable[choice % (sizeof kCodecTable / sizeof kCodecTable[0])].code;
}

// ---- reference searches ----

namespace {

// `last` is the offset from `at` of the last byte needed, not a count: with size 12 and last 8, at
// 3 passes and at 4 fails. The sum is 64-bit so that it can't wrap near the top of the range.
bool inside(std::uint32_t size, std::uint32_t at, std::uint32_t last) {
  return std::uint64_t{at} + last < size;
}

// Compares only the last two letters of the tag and tests no bounds; the caller must know that at
// + 3 is in the file.
bool typeIs(const std::uint8_t* b, std::uint32_t at, char c2, char c3) {
  return b[at + 2] == static_cast<std::uint8_t>(c2) && b[at + 3] == static_cast<std::uint8_t>(c3);
}

}  // namespace

// Tag and size take 8 bytes, so at + 8 is the first payload byte. A chunk whose payload would
// start at the end of the file is no keyframe.
bool ReferenceScan::keyframeByFirstByte(std::uint32_t at) const {
  return inside(size, at, 8) && bytes[at + 8] >= 1 && bytes[at + 8] <= 15;
}

bool ReferenceScan::keyframeByCodec(std::uint32_t at) const {
  const CodecInfo* info = findCodec(codec);
  // A codec outside the table has no rule of its own and falls back to the first byte test.
  if (info == nullptr) return keyframeByFirstByte(at);
  // The rule itself has its own tests; here it sees the bytes the file holds.
  if (!inside(size, at, 8)) return false;
  return payloadIsKeyframe(*info->keyframeRule, bytes + at + 8, size - (at + 8), le32(bytes + at + 4));
}

bool ReferenceScan::isIndex(std::uint32_t at) const {
  // The size must be a multiple of 16, the length of an index entry. A tag too near the end of the
  // file to have a whole size field is accepted on its letters alone.
  return inside(size, at, 3) && le32(bytes + at) == kTagIndex && (!inside(size, at, 7) || le32(bytes + at + 4) % 16 == 0);
}

bool ReferenceScan::isStreamZeroVideo(std::uint32_t at) const {
  return inside(size, at, 3) && bytes[at] == '0' && bytes[at + 1] == '0' &&
         (typeIs(bytes, at, 'd', 'c') || typeIs(bytes, at, 'd', 'b'));
}

// "RIFF" "AVIX" right after the index whose size field is at `index`.
std::uint64_t ReferenceScan::segmentAfter(ChunkRef index) const {
  if (std::uint64_t{index} + 4 > size) return kNotFound;
  const std::uint32_t declared = le32(bytes + index);
  // Chunks are padded to even length. An index field at 104 declaring 33 bytes puts the next
  // segment at 104 + 4 + 33 + 1 = 142, and its 12 header bytes must fit in the file.
  const std::uint64_t at = std::uint64_t{index} + 4 + declared + (declared & 1);
  if (at + 12 > size || le32(bytes + at) != makeFourcc("RIFF") || le32(bytes + at + 8) != makeFourcc("AVIX")) {
    return kNotFound;
  }
  return at;
}

// The kind of the tag at `at` with `available` bytes from it on, without
// regard to how the tag was reached.
bool ReferenceScan::classifyAt(std::uint32_t at, std::uint32_t available, ChunkKind& kind) const {
  // `kind` is written only when the result is true; chunkAfter and atEnd try several places in
  // turn with the same variable.
  if (available < 4) return false;
  const std::uint8_t* t = bytes + at;
  // Streams 0 and 1 are accepted on the tag alone, even with an overwritten size. Streams 2 to 9
  // and "ix" chunks also need a believable size.
  const bool sizeOk = available >= 8 && le32(t + 4) < kMaxChunkSpan;
  if (t[0] == '0' && t[1] >= '0' && t[1] <= '9') {
    const bool video = t[1] <= '1';
    const CodecInfo* info = findCodec(codec);
    if (video && typeIs(bytes, at, 'd', 'c')) {
      kind = keyframeByCodec(at) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (video && typeIs(bytes, at, 'd', 'b')) {
      // Uncompressed video follows the codec's rule unless its table entry asks for the first byte
      // test.
      const bool firstByte = info == nullptr || info->uncompressedByFirstByte;
      kind = (firstByte ? keyframeByFirstByte(at) : keyframeByCodec(at)) ? ChunkKind::Keyframe : ChunkKind::DeltaFrame;
    } else if (video && typeIs(bytes, at, 'p', 'c')) {
      kind = ChunkKind::PaletteChange;
    } else if (video && typeIs(bytes, at, 'w', 'b')) {
      kind = ChunkKind::Audio;
    } else if ((typeIs(bytes, at, 'd', 'c') || typeIs(bytes, at, 'd', 'b') || typeIs(bytes, at, 'w', 'b') ||
                typeIs(bytes, at, 'p', 'c') || typeIs(bytes, at, 't', 'x')) &&
               sizeOk) {
      kind = ChunkKind::Boundary;
    } else {
      return false;
    }
    return true;
  }
  const fourcc tag = le32(t);
  if (tag == kTagIndex && (available < 8 || le32(t + 4) % 16 == 0)) {
    // An index followed by another segment is only a boundary to step over; without one, the movie
    // data ends here.
    kind = segmentAfter(at + 4) != kNotFound ? ChunkKind::Boundary : ChunkKind::IndexReached;
    return true;
  }
  const bool indexChunk = t[0] == 'i' && t[1] == 'x' && t[2] >= '0' && t[2] <= '9' && t[3] >= '0' && t[3] <= '9';
  // With fewer than 12 bytes the type stays 0, which matches no name, so a cut off LIST or RIFF is
  // not recognised.
  const fourcc type = available >= 12 ? le32(t + 8) : 0;
  if (tag == makeFourcc("JUNK") || (indexChunk && sizeOk) ||
      (tag == makeFourcc("LIST") && (type == makeFourcc("rec ") || type == makeFourcc("movi"))) ||
      (tag == makeFourcc("RIFF") && type == makeFourcc("AVIX"))) {
    kind = ChunkKind::Boundary;
    return true;
  }
  return false;
}

ChunkRef ReferenceScan::nthKeyframe(std::uint32_t dataStart, std::int32_t n) const {
  if (n < 1) return kNotFound;
  for (std::uint32_t at = dataStart; at < size; ++at) {
    if (isIndex(at)) {
      const std::uint64_t segment = segmentAfter(at + 4);
      if (segment == kNotFound) return kNotFound;
      // The loop's ++at then lands exactly on the segment's "RIFF". The jump keeps index entries,
      // which hold chunk tags themselves, from being counted as chunks.
      at = segment - 1;
      continue;
    }
    // `n` goes down only when both tests before it pass, so delta frames don't count.
    if (isStreamZeroVideo(at) && keyframeByCodec(at) && --n == 0) return at + 4;
  }
  return kNotFound;
}

ChunkRef ReferenceScan::nextKeyframe(std::uint32_t from) const {
  for (std::uint32_t at = from; at < size; ++at) {
    if (isIndex(at)) {
      const std::uint64_t segment = segmentAfter(at + 4);
      if (segment == kNotFound) return kNotFound;
      at = segment - 1;
      continue;
    }
    if (isStreamZeroVideo(at) && keyframeByCodec(at)) return at + 4;
  }
  return kNotFound;
}

// Tags met by scanning: movie chunks of streams 0 to 9 and "idx1".
ChunkRef ReferenceScan::nextChunk(std::uint32_t from, ChunkKind& kind) const {
  for (std::uint32_t at = from; at < size; ++at) {
    if (!inside(size, at, 3)) break;
    // JUNK, LIST, RIFF and "ix" tags are not looked for here; they are found only where a chunk is
    // expected to start, through exactlyAt.
    const bool scanned = (bytes[at] == '0' && bytes[at + 1] >= '0' && bytes[at + 1] <= '9') || isIndex(at);
    if (scanned && classifyAt(at, size - at, kind)) return at + 4;
  }
  return kNotFound;
}

ChunkRef ReferenceScan::exactlyAt(std::uint64_t at, ChunkKind& kind) const {
  if (at >= size) return kNotFound;
  // The bound is tested in 64 bits above, so the casts lose nothing. classifyAt reads no more than
  // 12 bytes from the tag itself, so the cap of 16 hides nothing from it.
  const std::uint32_t available = static_cast<std::uint32_t>(std::min<std::uint64_t>(16, size - at));
  return classifyAt(static_cast<std::uint32_t>(at), available, kind) ? static_cast<ChunkRef>(at + 4) : kNotFound;
}

ChunkRef ReferenceScan::atEnd(ChunkRef ref, std::uint32_t declared, ChunkKind& kind) const {
  const std::uint64_t end = std::uint64_t{ref} + 4 + declared + (declared & 1);
  // The padded end goes first, then the end without padding: ref 104 with 33 bytes declared tries
  // 142, then 141. For an even size both are the same place.
  for (const std::uint64_t at : {end, end - (declared & 1)}) {
    if (at + 4 > size) continue;
    const ChunkRef found = exactlyAt(at, kind);
    if (found != kNotFound) return found;
  }
  return kNotFound;
}

ChunkRef ReferenceScan::chunkAfter(ChunkRef current, ChunkKind kind, ChunkKind& nextKind) const {
  if (std::uint64_t{current} + 4 > size) return nextChunk(current + 1, nextKind);
  // The tag lies just before the reference, so `current` must be at least 4.
  const std::uint8_t* t = bytes + current - 4;
  const fourcc tag = le32(t);
  const std::uint32_t declared = le32(t + 4);
  const std::uint64_t end = std::uint64_t{current} + 4 + declared + (declared & 1);
  if (kind == ChunkKind::Boundary && (tag == makeFourcc("LIST") || tag == makeFourcc("RIFF"))) {
    // Lists are entered, not skipped: the first inner chunk starts after the size and type fields,
    // 8 bytes past the reference.
    const ChunkRef first = exactlyAt(current + 8, nextKind);
    return first != kNotFound ? first : nextChunk(current + 8, nextKind);
  }
  if (kind == ChunkKind::Boundary && (tag == makeFourcc("JUNK") || tag == kTagIndex || (t[0] == 'i' && t[1] == 'x'))) {
    const ChunkRef after = atEnd(current, declared, nextKind);
    if (after != kNotFound) return after;
    // A chunk that runs exactly to the end of the file has no successor; scanning its payload
    // could turn up a false one.
    if (end == size) return kNotFound;
    return nextChunk(current + 1, nextKind);
  }
  // A recognised tag where the declared size ends (with the pad byte,
  // without it, or up to three bytes further) follows the chunk, whatever
  // its payload holds; a chunk that ends the file has none after it.
  ChunkKind endKind = nextKind;
  ChunkRef after = atEnd(current, declared, endKind);
  const std::uint64_t exactEnd = std::uint64_t{current} + 4 + declared;
  // `end` was already tried by atEnd and is passed over. With current 104 and 32 bytes declared
  // this tries 141, 142 and 143; with 33 declared, only 143 and 144.
  for (std::uint64_t at = exactEnd + 1; after == kNotFound && at < exactEnd + 4; ++at) {
    endKind = nextKind;
    if (at != end && at + 4 <= size) after = exactlyAt(at, endKind);
  }
  if (after != kNotFound) {
    nextKind = endKind;
    return after;
  }
  if (exactEnd == size || end == size) return kNotFound;
  // The declared size led nowhere, so the scan starts inside the chunk itself, right after the
  // start of its size field, and not at the declared end.
  return nextChunk(current + 1, nextKind);
}

std::uint32_t ReferenceScan::lastChunkSpan(ChunkRef ref, bool& whole) const {
  whole = false;
  if (std::uint64_t{ref} + 4 > size) return 0;
  const std::uint32_t declared = le32(bytes + ref);
  const std::uint64_t rest = size - (std::uint64_t{ref} + 4);
  // The pad byte counts in the span: 33 declared with 34 bytes left returns 34. An empty last
  // chunk returns 0 with `whole` true, so callers must look at `whole`.
  whole = declared == rest || (std::uint64_t{declared} + 1 == rest && (declared & 1) != 0);
  return whole ? static_cast<std::uint32_t>(rest) : 0;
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
  // Even without chunks, the 8 byte header of the index follows the movie list.
  FUZZ_CHECK(file.size() >= kFirstChunk + 8);
  FUZZ_CHECK(at32(file, 0) == makeFourcc("RIFF"));
  FUZZ_CHECK(at32(file, 8) == makeFourcc("AVI "));
  FUZZ_CHECK(at32(file, kAudioList) == (audio ? makeFourcc("LIST") : makeFourcc("JUNK")));
  FUZZ_CHECK(at32(file, kVideoScale) != 0);
  FUZZ_CHECK(at32(file, kMovieList) == makeFourcc("LIST"));
  FUZZ_CHECK(at32(file, kMovi) == makeFourcc("movi"));

  // The first pass walks the chunks and notes where each starts; the index is then checked against
  // these offsets.
  std::uint64_t position = kFirstChunk;
  std::vector<std::uint64_t> offsets;
  for (const AppendedChunk& chunk : chunks) {
    FUZZ_CHECK(position % 2 == 0);
    const auto length = static_cast<std::uint32_t>(chunk.payload.size());
    FUZZ_CHECK(position + 8 + length <= file.size());
    // Keyframes and delta frames share one tag; only the flags in the index tell them apart.
    const fourcc tag = chunk.kind == ChunkKind::Audio ? kTagAudio : kTagVideoCompressed;
    FUZZ_CHECK(at32(file, position) == tag);
    FUZZ_CHECK(at32(file, position + 4) == length);
    FUZZ_CHECK(std::equal(chunk.payload.begin(), chunk.payload.end(), file.begin() + position + 8));
    if (length % 2 == 1) FUZZ_CHECK(file[position + 8 + length] == 0);
    offsets.push_back(position);
    // An odd payload moves on by one more byte: 33 bytes at 6156 put the next chunk at 6198.
    position += 8 + length + (length & 1u);
  }
  const std::uint64_t moviEnd = position;
  // The list size counts from the "movi" type, so an empty list has size 4.
  FUZZ_CHECK(at32(file, kMovieListSize) == moviEnd - kMovi);
  FUZZ_CHECK(at32(file, moviEnd) == kTagIndex);
  FUZZ_CHECK(at32(file, moviEnd + 4) == 16 * chunks.size());
  FUZZ_CHECK(file.size() == moviEnd + 8 + 16 * chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::uint64_t entry = moviEnd + 8 + 16 * i;
    const ChunkKind kind = chunks[i].kind;
    FUZZ_CHECK(at32(file, entry) == (kind == ChunkKind::Audio ? kTagAudio : kTagVideoCompressed));
    FUZZ_CHECK(at32(file, entry + 4) == (kind == ChunkKind::Keyframe ? 16u : 0u));
    // Index offsets also count from "movi", which makes the first chunk's offset 4.
    FUZZ_CHECK(at32(file, entry + 8) == offsets[i] - kMovi);
    // The index holds the payload length without the pad byte.
    FUZZ_CHECK(at32(file, entry + 12) == chunks[i].payload.size());
  }
}
