// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile inputs through the binary, case by case: files that are not AVI
// at all, edge sizes, broken size fields, bad paths and hostile surroundings
// (closed descriptors, limits, signals). Whatever the input, a run ends
// within a time limit, without a signal, with the exit status and message
// the case calls for, leaves the input byte for byte as it was, and a run
// that exits 0 leaves a preview that ffprobe reads and ffmpeg decodes; a run
// that fails leaves no preview, and an older file at the output path as it
// was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <tuple>

#include "run/hostile_support.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Hidden files beside `path` whose names begin with its own, or with the
// temporary prefix of a commit: where a preview could be left half made.
std::vector<std::string> leftovers(const std::string& path) {
  std::vector<std::string> names;
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry != "." && entry != ".." && (entry.rfind(prefix, 0) == 0 || entry.rfind(".kt-", 0) == 0)) {
      names.push_back(entry);
    }
  }
  ::closedir(d);
  return names;
}

bool isRegular(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What the input holds, to compare after the run: every byte of a file of
// ordinary size; of a huge sparse one its size, modification time and the
// blocks at its start and end, where its data lies.
struct InputImage {
  bool file = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  Bytes head, tail;

  bool operator==(const InputImage& o) const {
    return file == o.file && size == o.size && modified == o.modified && head == o.head && tail == o.tail;
  }
};

InputImage imageOf(const std::string& path) {
  InputImage image;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return image;
  image.file = true;
  image.size = static_cast<std::uint64_t>(status.st_size);
  image.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  constexpr std::uint64_t kWhole = 64u << 20;
  if (image.size <= kWhole) {
    image.head = readFileBytes(path);
    return image;
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return image;
  image.head.resize(kWhole / 2);
  image.tail.resize(kWhole / 2);
  image.head.resize(std::fread(image.head.data(), 1, image.head.size(), in));
  ::fseeko(in, static_cast<off_t>(image.size - kWhole / 2), SEEK_SET);
  image.tail.resize(std::fread(image.tail.data(), 1, image.tail.size(), in));
  std::fclose(in);
  return image;
}

std::vector<IndexedChunk> videoChunks() {
  std::vector<IndexedChunk> video;
  for (const auto& c : clip().index) {
    if (c.tag == "00dc") video.push_back(c);
  }
  return video;
}

// Video chunks [first, first + count) of the clip laid out back to back, each
// with its real payload and no pad byte, so that every span fits exactly.
ChunkFixture realVideo(std::size_t first, std::size_t count) {
  const auto video = videoChunks();
  ChunkFixture f;
  for (std::size_t i = first; i < first + count && i < video.size(); ++i) f.chunk("00dc", clip().payload(video[i]));
  return f;
}

// Positions of the clip's keyframes among its video chunks.
std::vector<std::size_t> keyframePositions() {
  std::vector<std::size_t> keys;
  const auto video = videoChunks();
  for (std::size_t i = 0; i < video.size(); ++i) {
    if (video[i].keyframe()) keys.push_back(i);
  }
  return keys;
}

// ---- the table ----

struct Paths {
  std::string input;
  std::string output;
};

struct HostileCase {
  std::string name;
  // Makes the input (and whatever the output path needs) in the scratch
  // directory.
  std::function<Paths(const std::string& name)> make;
  std::vector<std::string> switches;
  int status;           // 0 or 1
  std::string message;  // a text the run must print, or empty
  // Further checks of a finished preview's own index.
  std::function<void(const std::vector<IndexedChunk>&)> check = nullptr;
  std::string shell = kPlainRun;  // the run's surroundings (see runBounded)
  // Whether a finished preview must decode without a word from ffmpeg.
  bool playable = true;
  // Further checks after the run.
  std::function<void(const Paths&)> verify = nullptr;
  // The names go to the run as they are in its directory, where `make`
  // puts them, rather than as paths.
  bool bareNames = false;
  // The most bytes the console report may hold; 0 sets no bound.
  std::size_t maxReport = 0;
};

HostileCase within(std::string shell, HostileCase c) {
  c.shell = std::move(shell);
  return c;
}

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

Paths savedInput(const std::string& name, const Bytes& bytes) {
  return {saveScratch(name + ".in", bytes), scratchPath(name + "-preview.avi")};
}

std::function<Paths(const std::string&)> bytesInput(std::function<Bytes()> make) {
  return [make](const std::string& name) { return savedInput(name, make()); };
}

Bytes repeated(const std::string& unit, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
  return bytes;
}

Bytes clipTenth() { return Bytes(clip().bytes.begin(), clip().bytes.begin() + clip().bytes.size() / 10); }

// Half of the clip, as a cut download: a sound input for the path cases.
Paths cutClip(const std::string& name) {
  Bytes bytes = clip().bytes;
  bytes.resize(bytes.size() / 2);
  return savedInput(name, bytes);
}

// Real video chunks from the first keyframe to the third chunk of the second
// chain, with the delta frame kPadded padded so that its span (the bytes from
// its data to the next tag) is `span`; its declared size says the same.
constexpr std::size_t kPadded = 5;
constexpr std::size_t kSecondChainChunks = 3;
Bytes paddedDelta(std::uint32_t span) {
  const std::size_t end = keyframePositions().at(1) + kSecondChainChunks;
  Bytes big = clip().payload(videoChunks().at(kPadded));
  // Filler that is no long run of zeros, which would mark the chunk as damaged.
  big.resize(span, 0x55);
  ChunkFixture f = realVideo(0, kPadded);
  f.chunk("00dc", big);
  f.raw(realVideo(kPadded + 1, end - kPadded - 1).bytes());
  return f.bytes();
}

// A run of real video chunks from the first keyframe, for the tail cases.
constexpr std::size_t kRunChunks = 30;

// kRunChunks real video chunks, then a hole, then the clip's second keyframe,
// whose data crosses 2^32, and the delta frame after it. The file lives in
// memory (a memfd, named for the binary through /proc), where a 4 GiB hole
// costs nothing to read.
Paths sparseAcrossFourGigabytes(const std::string& name) {
  const Bytes head = realVideo(0, kRunChunks).bytes();
  const Bytes keyframe = clip().payload(videoChunks().at(keyframePositions().at(1)));
  ChunkFixture tail;
  tail.chunk("00dc", keyframe).chunk("00dc", clip().payload(videoChunks().at(keyframePositions().at(1) + 1)));
  // The keyframe's data crosses 2^32; the delta frame after it lies past it.
  const std::uint64_t tailAt = (std::uint64_t{1} << 32) - 8 - keyframe.size() / 2;
  // Open until the test process ends.
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  const bool written = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                       ::pwrite(fd, tail.bytes().data(), tail.size(), static_cast<off_t>(tailAt)) ==
                           static_cast<ssize_t>(tail.size());
  if (!written) throw std::runtime_error("cannot make the sparse input");
  return {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd), scratchPath(name + "-preview.avi")};
}

// 30 chunks of about 5 MB of noise, each passing the codec's keyframe rule
// (`lead` are its first bytes), in memory like the sparse file.
Paths noiseKeyframes(const std::string& name, const Bytes& lead) {
  constexpr std::uint32_t kSpan = 4999990;  // just under the span bound
  std::mt19937 random(7);
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  bool written = fd >= 0;
  Bytes chunk(8 + kSpan);
  for (int i = 0; i < 30 && written; ++i) {
    for (std::size_t at = 0; at < chunk.size(); ++at) chunk[at] = static_cast<std::uint8_t>(random());
    std::copy_n("00dc", 4, chunk.begin());
    putLe32(chunk, 4, kSpan);
    std::copy(lead.begin(), lead.end(), chunk.begin() + 8);
    written = ::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(i) * static_cast<off_t>(chunk.size())) ==
              static_cast<ssize_t>(chunk.size());
  }
  if (!written) throw std::runtime_error("cannot make the noise input");
  return {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd), scratchPath(name + "-preview.avi")};
}

// Spans under kMaxChunkSpan are read and the chunk kept; from the bound on
// it is skipped, and the chain it broke resumes only at the next keyframe.
// The last chunk ends where the file does and is kept.
HostileCase spanCase(const std::string& name, std::uint32_t span) {
  const std::vector<std::string> size = {"-h", "512", "-v", "384"};
  return {name, bytesInput([span] { return paddedDelta(span); }), size, 0, "",
          [span](const std::vector<IndexedChunk>& index) {
            const bool kept = std::any_of(index.begin(), index.end(), [span](const auto& c) { return c.size == span; });
            if (span < 5000000) {
              EXPECT_TRUE(kept);
              EXPECT_EQ(index.size(), keyframePositions().at(1) + kSecondChainChunks);
            } else {
              EXPECT_FALSE(kept);
              EXPECT_EQ(index.size(), kPadded + kSecondChainChunks);
            }
          }};
}

// Half of the clip with its head zero-filled: the size is left to detection.
Paths headlessHalf(const std::string& name) {
  Bytes bytes = clip().bytes;
  bytes.resize(bytes.size() / 2);
  zeroRange(bytes, 0, 16384);
  return savedInput(name, bytes);
}

// The same input with an older preview already at the output path.
std::function<Paths(const std::string&)> overOldPreview(std::function<Paths(const std::string&)> make) {
  return [make](const std::string& name) {
    const Paths p = make(name);
    std::ofstream(p.output, std::ios::binary) << "an older preview";
    return p;
  };
}

// The clip's first keyframe (div3, 512 x 384): a run whose other chunks
// hold no picture still starts with one that decodes.
Bytes realKeyframe() {
  for (const IndexedChunk& c : clip().index) {
    if (c.tag == "00dc" && c.keyframe()) return clip().payload(c);
  }
  throw std::runtime_error("the clip has no keyframe");
}

// One real keyframe, then groups of a 2-byte keyframe and nine 2-byte delta
// frames (div3 rule).
Bytes tinyChunks(std::size_t groups) {
  ChunkFixture f;
  f.chunk("00dc", realKeyframe());
  for (std::size_t g = 0; g < groups; ++g) {
    f.chunk("00dc", {5, 0x80});
    for (int d = 0; d < 9; ++d) f.chunk("00dc", {0x40, 0x80});
  }
  return f.bytes();
}

// A short MPEG-4 ASP clip whose keyframes state their size (a keyframe
// every 10 frames), and its chunks.
const Clip& xvidClip() {
  static const Clip loaded = [] {
    const std::string path = cachedClip("hostile-xvid-480x272.avi",
                                        "-f lavfi -i testsrc2=size=480x272:rate=25:duration=2 "
                                        "-c:v mpeg4 -vtag XVID -g 10 -q:v 4");
    return Clip{readFileBytes(path), readAviIndex(path)};
  }();
  return loaded;
}

// The header of an ffmpeg clip, zero-filled: what is left starts in the
// padding before the movie data.
constexpr std::size_t kHeaderZeroed = 2048;

// The Xvid clip with its head zero-filled: the size is confirmed by
// decoding a keyframe at it.
Paths headlessXvid(const std::string& name) {
  Bytes bytes = xvidClip().bytes;
  zeroRange(bytes, 0, kHeaderZeroed);
  return savedInput(name, bytes);
}

std::vector<IndexedChunk> xvidKeyframes() {
  std::vector<IndexedChunk> keys;
  for (const auto& c : xvidClip().index) {
    if (c.tag == "00dc" && c.keyframe()) keys.push_back(c);
  }
  return keys;
}

// The headless Xvid clip whose first keyframe states its size but holds
// noise after the picture's start code, so that it does not decode there.
Paths firstXvidKeyframeNoise(const std::string& name) {
  Bytes bytes = xvidClip().bytes;
  zeroRange(bytes, 0, kHeaderZeroed);
  const IndexedChunk first = xvidKeyframes().at(0);
  const auto data = bytes.begin() + first.tagOffset + 8;
  const std::uint8_t picture[] = {0x00, 0x00, 0x01, 0xB6};
  const auto at = std::search(data, data + first.size, std::begin(picture), std::end(picture));
  if (at == data + first.size) throw std::runtime_error("no picture start code in the first keyframe");
  std::mt19937 random(11);
  for (auto p = at + sizeof picture; p < data + first.size; ++p) *p = static_cast<std::uint8_t>(random());
  return savedInput(name, bytes);
}

// A short headerless H.264 clip (a keyframe every 5 frames) whose every
// picture parameter set names sequence parameter set 5, which is not there:
// each keyframe states its size and fails to decode at it, inside the
// decoder's reading of a parameter set.
Paths h264NamingAMissingSequenceSet(const std::string& name) {
  Bytes bytes = readFileBytes(cachedClip("hostile-x264-320x240.avi",
                                         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                                         "-preset veryfast -g 5 -bf 0 -pix_fmt yuv420p"));
  zeroRange(bytes, 0, kHeaderZeroed);
  const std::uint8_t pictureSet[] = {0x00, 0x00, 0x01, 0x68};
  // Its first byte after the unit header: pic_parameter_set_id 0 (bit 1),
  // seq_parameter_set_id 5 (bits 00110).
  constexpr std::uint8_t kNamesSet5 = 0x98;
  std::size_t sets = 0;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), std::begin(pictureSet), std::end(pictureSet))) !=
                                bytes.end();
       ++sets) {
    at += sizeof pictureSet;
    if (at != bytes.end()) *at = static_cast<std::uint8_t>(kNamesSet5 | (*at & 0x03));
  }
  if (sets < 5) throw std::runtime_error("too few picture parameter sets in the clip");
  return savedInput(name, bytes);
}

// A tenth of the clip whose header states scale and rate.
Bytes headerStatingRate(std::uint32_t scale, std::uint32_t rate) {
  Bytes b = clipTenth();
  putLe32(b, 128, scale);  // strh dwScale
  putLe32(b, 132, rate);   // strh dwRate
  return b;
}

// The sound half of the clip under `input` in the run's directory, the
// output named `output` there.
std::function<Paths(const std::string&)> namedInRunDirectory(const std::string& input, const std::string& output) {
  return [input, output](const std::string& name) {
    Bytes bytes = clip().bytes;
    bytes.resize(bytes.size() / 2);
    const std::string dir = workDir(name);
    std::ofstream(dir + "/" + input, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Paths{dir + "/" + input, dir + "/" + output};
  };
}

HostileCase bare(HostileCase c) {
  c.bareNames = true;
  return c;
}

std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t keyframesIn(const std::vector<IndexedChunk>& index) {
  return static_cast<std::size_t>(std::count_if(index.begin(), index.end(), [](const auto& c) { return c.keyframe(); }));
}

// The half clip as in.avi in the case's own directory, where older files
// wait at preview.avi and preview.png.
Paths besideOlderPair(const std::string& name) {
  const Paths p = namedInRunDirectory("in.avi", "preview.avi")(name);
  std::ofstream(p.output, std::ios::binary) << "an older preview";
  std::ofstream(workDir(name) + "/preview.png", std::ios::binary) << "an older sheet";
  return p;
}

// A run killed (SIGKILL, which nothing can hold back) as it enters the
// `nth` call of `call`, then `after`, a run of the binary again in the same
// directory. A first run that was not killed there fails the line.
std::string killedAt(const std::string& call, int nth, const std::string& after) {
  return "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call + ":signal=SIGKILL:when=" +
         std::to_string(nth) + " RUN </dev/null; [ $? -eq 137 ] || exit 3; " + after + " </dev/null";
}

bool isPng(const std::string& path) { return textOf(path).rfind("\x89PNG", 0) == 0; }

std::vector<HostileCase> hostileCases() {
  const std::vector<std::string> size = {"-h", "512", "-v", "384"};
  const auto keys = keyframePositions();
  std::vector<HostileCase> cases = {
      {"Empty", bytesInput([] { return Bytes{}; }), size, 1, "File is made entirely of zeros"},
      {"ExactlyOneWindowOfZeros", bytesInput([] { return Bytes(8192, 0); }), size, 1, "made entirely of zeros"},
      {"ExactlyOneWindowWithItsLastByteSet",
       bytesInput([] {
         Bytes b(8192, 0);
         b.back() = 1;
         return b;
       }),
       size, 1, "data begins at address 0x00001FFF"},
      {"ExactlyOneWindowEndingInAKeyframeTag",
       bytesInput([] {
         ChunkFixture f;
         // Its declared size reaches one byte past the end of the file.
         f.zeros(8192 - 10).raw({'0', '0', 'd', 'c', 3, 0, 0, 0, 5, 0x80});
         return f.bytes();
       }),
       size, 1, "No frame could be kept, so no preview was written.\n"},
      {"AllOnes", bytesInput([] { return Bytes(100000, 0xFF); }), size, 1, "There are less than 1 keyframes"},
      {"AllVideoTags", bytesInput([] { return repeated("00dc", 100000); }), size, 1, "There are less than 1 keyframes"},
      {"AllVideoTagsAsDivx", bytesInput([] { return repeated("00dc", 100000); }), {"-c", "divx"}, 1,
       "There are less than 1 keyframes"},
      {"AllVideoTagsNoSizeGiven", bytesInput([] { return repeated("00dc", 100000); }), {}, 1,
       "There are less than 1 keyframes"},
      // Every chunk a two-byte keyframe: detection must give up in bounded
      // time however many such keyframes the file holds.
      {"ThousandsOfTinyKeyframesNoSizeGiven",
       bytesInput([] { return repeated(std::string("00dc\x02\x00\x00\x00\x05\x80", 10), 10 * 3000); }), {}, 1,
       "No resolution agreed on after 20 keyframes.\n"
       "Cannot make a playable preview at 0 x 0; give the resolution with -h and -v.\n"},
      // 150 MB of noise whose every chunk looks like a keyframe: each would
      // cost thousands of decodes of megabytes.
      {"MegabytesOfNoiseAsDivxKeyframes",
       [](const std::string& name) { return noiseKeyframes(name, {0x00, 0x00, 0x01, 0x00}); }, {"-c", "divx"}, 1,
       "No resolution agreed on after 20 keyframes.\n"},
      {"MegabytesOfNoiseAsDiv3Keyframes", [](const std::string& name) { return noiseKeyframes(name, {0x05, 0x80}); }, {}, 1,
       "No resolution agreed on after 20 keyframes.\n"},
      {"MegabytesOfNoiseAsXvidKeyframes",
       [](const std::string& name) { return noiseKeyframes(name, {0x00, 0x00, 0x01, 0xB0}); }, {"-c", "xvid"}, 1,
       "No keyframe from the start keyframe on carries a video object layer header"},
      {"MegabytesOfNoiseAsH264Keyframes",
       [](const std::string& name) { return noiseKeyframes(name, {0x00, 0x00, 0x00, 0x01, 0x65}); }, {"-c", "h264"},
       1, "No keyframe from the start keyframe on carries a sequence parameter set"},
      // A sound frame header before megabytes of noise: the size is stated,
      // and one decode of each such keyframe refuses it.
      {"MegabytesOfNoiseAfterAFrameHeaderAsMjpg",
       [](const std::string& name) {
         return noiseKeyframes(name, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x01,
                                      0x21, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
       },
       {"-c", "mjpg"}, 1, "It does not decode at that resolution.\n\nNo keyframe decodes at the resolution it states.\n"},
      // As xvid: keyframes whose video object layer header states a size
      // that never decodes (no picture follows it) stop after 20 of them;
      // header-only keyframes without one are walked to the end of the file.
      {"ThousandsOfKeyframesStatingAnUndecodableSizeAsXvid",
       bytesInput([] {
         const char unit[] = "00dc\x0F\x00\x00\x00\x00\x00\x01\x20\x00\xC4\x8D\x88\x00\xCD\x14\x04\x2D\x14\x43";
         return repeated(std::string(unit, sizeof unit - 1), 23 * 3000);
       }),
       {"-c", "xvid"}, 1,
       "It does not decode at that resolution.\n\nNo keyframe decodes at the resolution it states.\n"},
      {"ThousandsOfKeyframesStatingNoSizeAsXvid",
       bytesInput([] { return repeated(std::string("00dc\x04\x00\x00\x00\x00\x00\x01\xB0", 12), 12 * 3000); }),
       {"-c", "xvid"}, 1,
       "No keyframe from the start keyframe on carries a video object layer header, which would state the "
       "resolution.\nPlease give the resolution with -h and -v.\n"},
      {"DeclaredSizeAllOnes",
       bytesInput([] {
         Bytes b = realVideo(0, keyframePositions().at(2)).bytes();
         putLe32(b, 4, 0xFFFFFFFF);  // the first keyframe's size field
         return b;
       }),
       size, 0, "",
       [keys](const std::vector<IndexedChunk>& index) {
         // The first chain is lost with its keyframe; the second is whole,
         // its last chunk ending where the file does.
         EXPECT_EQ(keyframesIn(index), 1u);
         EXPECT_EQ(index.size(), keys.at(2) - keys.at(1));
       }},
      {"LastByteStartsATag",
       bytesInput([] {
         ChunkFixture f = realVideo(0, kRunChunks);
         f.raw({'0'});
         return f.bytes();
       }),
       // Not a tag: the last chunk has no next one.
       size, 0, "", [](const std::vector<IndexedChunk>& index) { EXPECT_EQ(index.size(), kRunChunks - 1); }},
      {"LastBytesAreATagWithoutSize",
       bytesInput([] {
         ChunkFixture f = realVideo(0, kRunChunks);
         f.raw({'0', '0', 'd', 'c'});
         return f.bytes();
       }),
       // A tag that ends the file still ends the chunk before it.
       size, 0, "", [](const std::vector<IndexedChunk>& index) { EXPECT_EQ(index.size(), kRunChunks); }},
      {"LastBytesAreATagAndHalfASize",
       bytesInput([] {
         ChunkFixture f = realVideo(0, kRunChunks);
         f.raw({'0', '1', 'w', 'b', 9, 0});
         return f.bytes();
       }),
       size, 0, "", [](const std::vector<IndexedChunk>& index) { EXPECT_EQ(index.size(), kRunChunks); }},
      spanCase("SpanJustUnderTheBound", 4999999), spanCase("SpanAtTheBound", 5000000),
      spanCase("SpanJustOverTheBound", 5000001),
      // Offsets are 64-bit: a file past 4 GiB is scanned to its end. Data
      // lies at both ends of the file, a hole between; a keyframe crosses
      // 2^32 and a delta frame ends the file beyond it.
      {"SparseFileAcrossFourGigabytes", sparseAcrossFourGigabytes, size, 0, "File size: 4294",
       [](const std::vector<IndexedChunk>& index) {
         // All but the last of the run (the hole cuts it), then both.
         ASSERT_EQ(index.size(), kRunChunks + 1);
         EXPECT_TRUE(index[kRunChunks - 1].keyframe());
         EXPECT_EQ(index[kRunChunks - 1].size, videoChunks().at(keyframePositions().at(1)).size);
         EXPECT_FALSE(index.back().keyframe());
         EXPECT_EQ(index.back().size, videoChunks().at(keyframePositions().at(1) + 1).size);
       }},
      // A header's picture size is the file's word, and the file is damaged
      // (a tenth of the clip keeps ffmpeg's work small at absurd sizes).
      {"HeaderSaysZeroWidth",
       bytesInput([] {
         Bytes b = clipTenth();
         putLe32(b, 176, 0);
         return b;
       }),
       size, 0, "Resolution is 0 x 384.\nThat resolution cannot be right, using command-line input resolution 512 x 384.\n"},
      {"HeaderSaysTopDownPicture",
       bytesInput([] {
         Bytes b = clipTenth();
         putLe32(b, 180, static_cast<std::uint32_t>(-384));
         return b;
       }),
       // A top-down bitmap is as high as the magnitude.
       size, 0, "Resolution is 512 x 384.\nFramerate is 25.000000"},
      {"HeaderSaysHugePicture",
       bytesInput([] {
         Bytes b = clipTenth();
         putLe32(b, 176, 65535);
         putLe32(b, 180, 65535);
         return b;
       }),
       size, 0,
       "Resolution is 65535 x 65535.\nThat resolution cannot be right, using command-line input resolution 512 x 384.\n"},
      {"WidthGivenWithoutHeight",
       bytesInput([] {
         Bytes b = clipTenth();
         zeroRange(b, 0, 4096);
         return b;
       }),
       {"-h", "512"}, 1, "-h and -v must be used as a pair: give both the width and the height.\n"},
      // The codec's output goes to a file of a fixed name in the current
      // directory; an input of that name is still only read.
      {"InputNamedLikeTheCodecLog",
       [](const std::string& name) {
         Bytes bytes = clip().bytes;
         bytes.resize(bytes.size() / 2);
         zeroRange(bytes, 0, 16384);
         const std::string in = workDir(name) + "/outbug.txt";
         std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
         return Paths{in, scratchPath(name + "-preview.avi")};
       },
       {}, 0, "Resolution detected: 512 x 384\n"},
      {"CodecLogIsAFifo",
       [](const std::string& name) {
         ::mkfifo((workDir(name) + "/outbug.txt").c_str(), 0600);
         return headlessHalf(name);
       },
       {}, 0, "Resolution detected: 512 x 384\n"},
      // A second name for a file of the user's is not a codec log to empty.
      {"CodecLogIsAHardLink",
       [](const std::string& name) {
         const std::string dir = workDir(name);
         std::ofstream(dir + "/precious.txt") << "keep me\n";
         ::unlink((dir + "/outbug.txt").c_str());
         EXPECT_EQ(::link((dir + "/precious.txt").c_str(), (dir + "/outbug.txt").c_str()), 0);
         return headlessHalf(name);
       },
       {}, 0, "Resolution detected: 512 x 384\n", nullptr, kPlainRun, true,
       [](const Paths&) { EXPECT_EQ(textOf(workDir("CodecLogIsAHardLink") + "/precious.txt"), "keep me\n"); }},
      {"InputIsADirectory",
       [](const std::string& name) {
         const std::string dir = scratchPath(name + ".dir");
         ::mkdir(dir.c_str(), 0755);
         return Paths{dir, scratchPath(name + "-preview.avi")};
       },
       size, 1, "is not a regular file"},
      {"InputIsAFifo",
       [](const std::string& name) {
         const std::string fifo = scratchPath(name + ".fifo");
         ::mkfifo(fifo.c_str(), 0600);
         return Paths{fifo, scratchPath(name + "-preview.avi")};
       },
       size, 1, "is not a regular file"},
      {"InputIsALoopOfLinks",
       [](const std::string& name) {
         const std::string a = scratchPath(name + ".a"), b = scratchPath(name + ".b");
         EXPECT_EQ(::symlink(b.c_str(), a.c_str()), 0);
         EXPECT_EQ(::symlink(a.c_str(), b.c_str()), 0);
         return Paths{a, scratchPath(name + "-preview.avi")};
       },
       size, 1, "cannot be opened: Too many levels of symbolic links"},
      // Its size says 0, yet it reads as text.
      {"InputIsAProcFile",
       [](const std::string& name) { return Paths{"/proc/cpuinfo", scratchPath(name + "-preview.avi")}; }, size, 1,
       "is not a regular file"},
      {"InputIsMissing",
       [](const std::string& name) { return Paths{scratchPath(name + ".absent"), scratchPath(name + "-preview.avi")}; },
       size, 1, "not found"},
      {"OutputInAMissingDirectory",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".absent/preview.avi");
         return p;
       },
       {}, 1, "Create output file"},
      {"OutputIsADirectory",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".dir");
         ::mkdir(p.output.c_str(), 0755);
         return p;
       },
       {}, 1, "Create output file"},
      {"OutputIsTheInput",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = p.input;
         return p;
       },
       {}, 1, "is the input file"},
      {"OutputIsAHardLinkToTheInput",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".link");
         EXPECT_EQ(::link(p.input.c_str(), p.output.c_str()), 0);
         return p;
       },
       {}, 1, "is the input file"},
      {"OutputIsASymbolicLinkToTheInput",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".symlink");
         EXPECT_EQ(::symlink(p.input.c_str(), p.output.c_str()), 0);
         return p;
       },
       {}, 1, "is the input file"},
      {"OutputIsAFifo",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".fifo");
         ::mkfifo(p.output.c_str(), 0600);
         return p;
       },
       {}, 1, "is a FIFO; the preview needs a file it can seek in"},
      // A create that fails names its cause on a line of its own.
      {"OutputNameTooLong",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(std::string(300, 'n') + ".avi");
         return p;
       },
       {}, 1, "Check your thingie.\nCause: File name too long.\n"},
      within("mkdir -p ro && unshare --mount sh -c \"mount -t tmpfs -o ro tmpfs ro && RUN\"",
             {"OutputOnAReadOnlyFileSystem",
              [](const std::string& name) {
                Paths p = cutClip(name);
                p.output = workDir(name) + "/ro/out.avi";
                return p;
              },
              {}, 1, "Check your thingie.\nCause: Read-only file system.\n"}),
      // Run by an unprivileged user in a directory it cannot write to (the
      // scratch directory is opened for passing through, the input for
      // reading).
      within("setpriv --reuid=65534 --regid=65534 --clear-groups RUN_COPY",
             {"OutputDirectoryNotWritable",
              [](const std::string& name) {
                Paths p = cutClip(name);
                ::chmod(scratchPath("").c_str(), 0711);
                ::chmod(p.input.c_str(), 0644);
                p.output = workDir(name) + "/out.avi";
                return p;
              },
              {}, 1, "Check your thingie.\nCause: Permission denied.\n"}),
      {"OutputOnAFullDisk",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = "/dev/full";
         return p;
       },
       {}, 1, "No space left on device"},
      // The preview starts at the first keyframe that decodes at the size
      // it states, not at one before it that only states it.
      {"FirstKeyframeDoesNotDecodeAtItsSize", firstXvidKeyframeNoise, {"-c", "xvid"}, 0,
       "It does not decode at that resolution.\n\nKeyframe #2 states a resolution of 480 x 272.\n",
       [](const std::vector<IndexedChunk>& index) {
         ASSERT_FALSE(index.empty());
         EXPECT_TRUE(index.front().keyframe());
         EXPECT_EQ(index.front().size, xvidKeyframes().at(1).size);
         EXPECT_EQ(keyframesIn(index), xvidKeyframes().size() - 1);
       }},
      // Decodes that fail there run to their end: one ended by a jump out of
      // the decoder's log callback would leak the set being read, 174 KB a
      // keyframe (the sanitizer run's leak check).
      {"H264ParameterSetsNamingAMissingSequenceSet", h264NamingAMissingSequenceSet, {"-c", "h264"}, 1,
       "No keyframe decodes at the resolution it states.\n"},
      // A stated size far past the search's grid, confirmed by one decode.
      {"HeaderlessUltraHighDefinition",
       [](const std::string& name) {
         Bytes bytes = readFileBytes(cachedClip("hostile-xvid-3840x2160.avi",
                                                "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=0.4 "
                                                "-c:v mpeg4 -vtag XVID -g 5 -q:v 8"));
         zeroRange(bytes, 0, kHeaderZeroed);
         return savedInput(name, bytes);
       },
       {"-c", "xvid"}, 0, "Resolution detected: 3840 x 2160\n"},
      // A header's rate outside what a preview can be written at is no rate.
      {"HeaderSaysFrameRateTooSmall", bytesInput([] { return headerStatingRate(100000, 1); }), size, 0,
       "The header holds no valid framerate, using 24.500000 frames per second.\n"},
      {"HeaderSaysFrameRateTooLarge", bytesInput([] { return headerStatingRate(1, 0xFFFFFFFF); }), size, 0,
       "The header holds no valid framerate, using 24.500000 frames per second.\n"},
      // Switch values are read whole, never cut or wrapped.
      {"FrameRateWithADecimalComma", headlessHalf, {"-r", "23,976"}, 0,
       "Using command-line input framerate 23.976000 frames per second.\n"},
      {"FrameRateWithAUnit", cutClip, {"-r", "25fps"}, 1, "-r must be followed by a non-zero number"},
      {"WidthPastSixteenBits", cutClip, {"-h", "70000", "-v", "384"}, 1,
       "-h must be followed by a number from 1 to 65535.\n"},
      {"StartKeyframePastItsRange", cutClip, {"-k", "3000000000"}, 1,
       "-k must be followed by a number from 1 to 2147483647.\n"},
      {"ByteLimitPastThirtyTwoBits", cutClip, {"-s", "4294967296"}, 0, "bytes (", nullptr},
      // The file names are the first two arguments, whatever they look like.
      bare({"OutputNamedLikeASwitch", namedInRunDirectory("in.avi", "-t"), {}, 0, "Audio extraction not enabled.", nullptr,
            kPlainRun, true,
            [](const Paths&) { EXPECT_FALSE(exists(workDir("OutputNamedLikeASwitch") + "/-t.png")); }}),
      bare({"InputNamedLikeASwitch", namedInRunDirectory("-a", "preview.avi"), {}, 0, "Audio extraction not enabled."}),
      bare({"OutputNameEmpty", namedInRunDirectory("in.avi", ""), {}, 1, "The output file name is empty.\n"}),
      {"FrameRateTooSmall", cutClip, {"-r", "1e-9"}, 1, "-r must be followed by a non-zero number"},
      {"FrameRateTooLarge", cutClip, {"-r", "4294967296"}, 1, "-r must be followed by a non-zero number"},
      // 200,000 tiny chunks: a line each for the first thousand, then a few
      // at most, and the line of the last chunk shown (its successor is
      // the end of the file) before the closing lines.
      [&size] {
        const std::size_t bytes = 400000 + realKeyframe().size();
        char written[64];
        std::snprintf(written, sizeof written, "%zu bytes (%f MB) of movie data written.\n", bytes,
                      bytes / 1048576.0);
        HostileCase c{"ProgressOfManyTinyChunks", bytesInput([] { return tinyChunks(20000); }), size, 0,
                      "200001/0 frames written/skipped (20001/0 key, 180000/0 delta, 0/0 audio).\r\n" +
                          std::string(written)};
        c.playable = false;
        c.maxReport = 200000;
        return c;
      }(),
      // As many chunks of no stream: their note is paced with the line.
      [&size] {
        HostileCase c{"ManyChunksOfNoStream",
                      bytesInput([] {
                        ChunkFixture f;
                        f.chunk("00dc", realKeyframe());
                        for (int i = 0; i < 100000; ++i) f.chunk("00pc", {0x40, 0x80});
                        return f.bytes();
                      }),
                      size, 0, "Bonkers event type found...\n"};
        c.playable = false;
        c.maxReport = 200000;
        return c;
      }(),
      // Past the index entries held in memory, keyframe flags are kept as
      // one bit per chunk (2-byte frames do not decode).
      {"MoreChunksThanTheIndexHolds", bytesInput([] { return tinyChunks(53000); }), size, 0, "",
       [](const std::vector<IndexedChunk>& index) {
         ASSERT_EQ(index.size(), 530001u);
         std::size_t wrong = 0;
         for (std::size_t i = 0; i < index.size(); ++i) {
           wrong += index[i].keyframe() != (i == 0 || (i - 1) % 10 == 0) ? 1 : 0;
         }
         EXPECT_EQ(wrong, 0u);
       },
       kPlainRun, false},

      // ---- the run's surroundings ----
      within("RUN <&- >&- 2>&-", {"StandardDescriptorsClosed", cutClip, {}, 0, ""}),
      within("RUN >report.txt; s=$?; cat report.txt; exit $s",
             {"OutputIsStandardOutput",
              [](const std::string& name) {
                Paths p = cutClip(name);
                p.output = "/dev/stdout";
                return p;
              },
              {}, 1, "is the standard output"}),
      // The report's reader goes away: the preview is still made.
      within("{ RUN; echo $? >status; } | head -c 300 >/dev/null; exit $(cat status)",
             {"ReportReaderGone", cutClip, {}, 0, ""}),
      within("ulimit -f 1000; RUN </dev/null",
             {"OutputPastTheFileSizeLimit", overOldPreview(cutClip), {}, 1, "File too large"}),
      // Stopped while its report waits for a reader that never reads (the
      // pipe is all but full before the run starts): the older preview
      // stays, the unfinished one goes.
      // The signal is sent once the run is seen blocked in its write to the
      // pipe (its wait channel names the pipe), with the preview unnamed and
      // half made; a run never seen so fails the case (status 3).
      within("rm -f report; mkfifo report; exec 3<>report; head -c 61440 /dev/zero >&3; RUN >report & pid=$!; i=0; "
             "until { c=$(pgrep -P $pid) && grep -q pipe /proc/$c/wchan; } 2>/dev/null || [ $i -ge 400 ]; do "
             "sleep 0.05; i=$((i + 1)); done; [ $i -lt 400 ] || { kill -KILL $pid; exit 3; }; "
             "kill -TERM $pid; wait $pid",
             {"TerminatedMidRun",
              overOldPreview([](const std::string& name) {
                return Paths{saveScratch(name + ".in", tinyChunks(600)), workDir(name) + "/preview.avi"};
              }),
              size, 1, ""}),
      // Killed inside the commit. The calls of a commit into a directory of
      // older files: the exchanges (renameat2) of the preview, then of the
      // sheet; then the removals (unlinkat) of the commit's record and of
      // the older files, the second of which is the older preview's. The
      // next run into the directory removes what the killed one left; a
      // pair left half swapped it finishes first.
      within(killedAt("renameat2", 1, "kt in.avi preview.avi"),
             {"KilledBeforeItsSwap", besideOlderPair, {}, 0, ""}),
      within(killedAt("renameat2", 1, "kt in.avi preview.avi -t"),
             {"KilledBeforeTheSwapsOfAPair", besideOlderPair, {"-t"}, 0, ""}),
      within(killedAt("renameat2", 2, "kt in.avi again.avi"),
             {"KilledBetweenTheSwapsOfAPair", besideOlderPair, {"-t"}, 0,
              "An earlier run was killed while it replaced preview.avi and preview.png; its commit is finished now.\n",
              nullptr, kPlainRun, true, [](const Paths& p) {
                EXPECT_TRUE(isPng(workDir("KilledBetweenTheSwapsOfAPair") + "/preview.png"))
                    << "the new preview beside the older sheet";
                EXPECT_EQ(textOf(p.output).rfind("RIFF", 0), 0u);
              }}),
      within(killedAt("unlinkat", 2, "kt in.avi preview.avi"),
             {"KilledWhileTheOlderFilesAreRemoved", besideOlderPair, {"-t"}, 0, ""}),
      // A directory that lets no name go (append-only): nothing there can be
      // replaced, which is said before the run's work; a new file takes its
      // own name and no other.
      within("chattr +a ad; RUN </dev/null; s=$?; chattr -a ad; exit $s",
             {"OutputInAnAppendOnlyDirectory",
              [](const std::string& name) {
                Paths p = cutClip(name);
                const std::string dir = workDir(name) + "/ad";
                ::mkdir(dir.c_str(), 0755);
                p.output = dir + "/out.avi";
                std::ofstream(p.output, std::ios::binary) << "an older preview";
                return p;
              },
              {"-t"}, 1, "Check your thingie.\nCause: Operation not permitted.\n"}),
      within("chattr +a ad; RUN </dev/null; s=$?; chattr -a ad; exit $s",
             {"NewFilesInAnAppendOnlyDirectory",
              [](const std::string& name) {
                Paths p = cutClip(name);
                const std::string dir = workDir(name) + "/ad";
                ::mkdir(dir.c_str(), 0755);
                p.output = dir + "/out.avi";
                return p;
              },
              {"-t"}, 0, "Contact sheet of ", nullptr, kPlainRun, true,
              [](const Paths&) { EXPECT_TRUE(isPng(workDir("NewFilesInAnAppendOnlyDirectory") + "/ad/out.png")); }}),
      // An immutable older sheet: its failure is named, and the preview is
      // made without it.
      within("chattr +i preview.png; RUN </dev/null; s=$?; chattr -i preview.png; exit $s",
             bare({"OlderSheetImmutable", besideOlderPair, {"-t"}, 0,
              "Writing contact sheet preview.png failed: Operation not permitted\n"
              "The older contact sheet preview.png stays: Operation not permitted.\n",
              nullptr, kPlainRun, true,
              [](const Paths&) { EXPECT_EQ(textOf(workDir("OlderSheetImmutable") + "/preview.png"), "an older sheet"); }})),
      within("umask 027; RUN </dev/null",
             {"PreviewModeFollowsTheUmask", cutClip, {}, 0, "", nullptr, kPlainRun, true, [](const Paths& p) {
                struct stat status {};
                ASSERT_EQ(::stat(p.output.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 0777, 0640u);
              }}),
  };
#if !defined(__SANITIZE_ADDRESS__)
  // Address-space and descriptor limits; the sanitizer's runtime needs far
  // more address space than these to start at all.
  cases.push_back(within("ulimit -v 9000; RUN </dev/null",
                         {"OutOfMemoryForALargeChunk", bytesInput([] { return paddedDelta(4999999); }), size, 1,
                          "Out of memory, the preview cannot be made."}));
  // Too little memory to map the decoder library: said as such.
  cases.push_back(within("ulimit -v 40000; RUN </dev/null",
                         {"CodecCannotBeLoaded", headlessHalf, {}, 1,
                          "Could not open codec.\n\nOut of memory, the preview cannot be made.\n\nThank you"}));
  cases.push_back(within("ulimit -v 40000; RUN </dev/null",
                         {"StatedSizeCheckWithoutMemory", headlessXvid, {"-c", "xvid"}, 1,
                          "Could not open codec.\n\nOut of memory, the preview cannot be made.\n\nThank you"}));
  // Too few descriptors for the preview and its commit: refused before
  // detection, which would only have been lost.
  // (The sanitizers' runtime needs descriptors of its own.)
  cases.push_back(within("prlimit --nofile=5 RUN </dev/null 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-",
                         {"FewDescriptorsLeft", headlessXvid, {"-c", "xvid"}, 1,
                          "(0.351620 MB)\nCreate output file "}));
  // The sheet step names the real cause of what stops it: a decoder library
  // that memory cannot load is said to be that, not taken for a missing
  // decoder; with too few descriptors (the library loaded by the check of
  // the start keyframes, before the preview and its directory were open)
  // the preview cannot be read back.
  for (const auto& [name, limit, message] :
       {std::tuple{"ContactSheetWithoutDescriptors", "prlimit --nofile=6",
                   "No contact sheet: the preview cannot be read back (Too many open files).\n"},
        std::tuple{"ContactSheetWithoutMemoryForTheLibrary", "ulimit -v 100000;",
                   "No contact sheet: libavcodec could not be loaded (out of memory).\n"}}) {
    HostileCase c{name, [](const std::string& n) { return savedInput(n, xvidClip().bytes); }, {"-t"}, 0, message};
    cases.push_back(within(std::string(limit) + " RUN </dev/null 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-", c));
  }
  // A sheet of a tall, narrow picture costs a few megabytes: squeezed
  // tiles, no huge canvas. Twenty real keyframes of that size.
  cases.push_back(within("ulimit -v 600000; RUN </dev/null", [] {
    HostileCase c{"ContactSheetOfATallNarrowPicture", bytesInput([] {
                    ChunkFixture f;
                    const Bytes key = realDiv3Keyframe(16, 8192);
                    for (int i = 0; i < 20; ++i) f.chunk("00dc", key);
                    return f.bytes();
                  }),
                  {"-h", "16", "-v", "8192", "-t"}, 0, "Contact sheet of 16 pictures written to"};
    c.playable = false;
    return c;
  }()));
  // Three million keyframes: the sheet's 16 picks are found without
  // holding every keyframe's place (48 MB and more).
  cases.push_back(within("prlimit --data=67108864 RUN </dev/null",
                         [] {
                           HostileCase c{"ContactSheetOfMillionsOfKeyframes",
                                         bytesInput([] {
                                           ChunkFixture f;
                                           f.chunk("00dc", realKeyframe());
                                           Bytes bytes = f.bytes();
                                           const Bytes rest =
                                               repeated(std::string("00dc\x02\x00\x00\x00\x05\x80", 10), 10 * 3000000);
                                           bytes.insert(bytes.end(), rest.begin(), rest.end());
                                           return bytes;
                                         }),
                                         {"-h", "512", "-v", "384", "-t"}, 0,
                                         "Contact sheet of 16 pictures (15 not decodable) written to"};
                           c.playable = false;
                           return c;
                         }()));
  // Thread stacks larger than the address space left: no trial worker
  // starts, and the search runs on the asking thread alone.
  cases.push_back(within("ulimit -s 1000000; ulimit -v 600000; RUN </dev/null",
                         {"TrialWorkersCannotStart", cutClip, {"-f"}, 0, "Resolution detected: 512 x 384\n"}));
#endif
  return cases;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsCleanly) {
  const HostileCase& c = GetParam();
  const Paths paths = c.make(c.name);
  const InputImage before = imageOf(paths.input);
  const bool outputExisted = exists(paths.output);
  const bool scratchOutput = paths.output.rfind(scratchPath(""), 0) == 0;
  const InputImage outputBefore = scratchOutput ? imageOf(paths.output) : InputImage{};
  const std::string cwd = workDir(c.name);
  const auto bare = [&c](const std::string& path) { return c.bareNames ? path.substr(path.rfind('/') + 1) : path; };
  std::vector<std::string> args = {bare(paths.input), bare(paths.output)};
  args.insert(args.end(), c.switches.begin(), c.switches.end());

  const CommandResult run = runBounded(args, cwd, c.shell);
  ASSERT_NE(run.status, kTimedOut) << "no end within " << timeLimitSeconds() << " s";
  ASSERT_LT(run.status, 128) << "ended by a signal\n" << brief(run.output);
  EXPECT_EQ(run.status, c.status) << brief(run.output);
  if (!c.message.empty()) {
    EXPECT_TRUE(contains(run.output, c.message)) << brief(run.output);
  }
  if (c.maxReport > 0) {
    EXPECT_LE(run.output.size(), c.maxReport) << "the report runs on";
  }
  if (before.file) {
    EXPECT_TRUE(imageOf(paths.input) == before) << "the input changed";
  }
  if (run.status != 0 && !outputExisted) {
    EXPECT_FALSE(exists(paths.output)) << "a failed run left " << paths.output;
  }
  if (run.status != 0 && outputBefore.file) {
    EXPECT_TRUE(imageOf(paths.output) == outputBefore) << "a failed run changed " << paths.output;
  }
  EXPECT_EQ(leftovers(paths.output), std::vector<std::string>{}) << "temporary files left beside the output";
  // Only a preview in the scratch directory is judged: ffmpeg would wait
  // on /dev/stdout.
  if (run.status == 0 && !scratchOutput) {
    ADD_FAILURE() << "a run made a preview at " << paths.output;
  } else if (run.status == 0 && c.playable) {
    const Judgement j = judge(paths.output);
    EXPECT_EQ(j.probeStatus, 0) << "ffprobe cannot read the preview: " << brief(j.probed);
    EXPECT_EQ(j.decodeStatus, 0);
    EXPECT_TRUE(j.errors.empty()) << "ffmpeg: " << brief(j.errors);
  } else if (run.status == 0) {
    const CommandResult probe = runCommand("timeout 60 ffprobe -v error " + shellQuote(paths.output));
    EXPECT_EQ(probe.status, 0) << "ffprobe cannot read the preview: " << brief(probe.output);
  }
  if (run.status == 0 && c.check) c.check(readAviIndex(paths.output));
  if (c.verify) c.verify(paths);
  // The scratch files of a passing case go.
  if (!::testing::Test::HasFailure()) {
    for (const std::string& path : {paths.input, paths.output}) {
      if (path.rfind(scratchPath(""), 0) == 0 && isRegular(path)) std::remove(path.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
