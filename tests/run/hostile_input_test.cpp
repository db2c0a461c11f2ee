// Hostile inputs through the binary: files that are not AVI at all, edge
// sizes, broken size fields, bad paths, and a real clip overwritten at random.
// Whatever the input, a run ends within a time limit, without a signal, with
// exit status 0 or 1 as the case calls for, leaves the input byte for byte as
// it was, and a run that exits 0 leaves a preview that ffprobe reads and
// ffmpeg decodes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/chunk_fixture.h"
#include "support/test_bytes.h"
#include "support/clips.h"

namespace {

// A run that takes longer than this has hung: a preview of a few megabytes
// takes well under a second, and a search that finds no size in any of the
// 20 keyframes it visits a few seconds. KINOTRAIL_TIME_SCALE stretches the
// limit for builds that run slower by design (the sanitizer build, whose
// allocator maps fresh memory for each of the codec's many allocations).
int timeLimitSeconds() {
  static const int limit = [] {
    const char* scale = std::getenv("KINOTRAIL_TIME_SCALE");
    const int factor = scale != nullptr ? std::max(1, std::atoi(scale)) : 1;
    return 30 * factor;
  }();
  return limit;
}
constexpr int kTimedOut = 124;  // timeout's status when it had to stop the run


// The start of a long report, enough to tell what went wrong.
std::string brief(const std::string& text) { return text.size() > 1500 ? text.substr(0, 1500) + "..." : text; }

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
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

// A directory of the case's own to run in: detection writes the codec's
// output to a file in the current directory.
std::string workDir(const std::string& name) {
  const std::string dir = scratchPath(name + ".cwd");
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

CommandResult runBounded(const std::vector<std::string>& args, const std::string& cwd) {
  std::string line = "cd " + shellQuote(cwd) + " && timeout -k 5 " + std::to_string(timeLimitSeconds()) + " " +
                     shellQuote(KINOTRAIL_BINARY);
  for (const auto& arg : args) line += " " + shellQuote(arg);
  return runCommand(line + " </dev/null");
}

// ---- what ffprobe and ffmpeg make of a preview ----

struct Judgement {
  int probeStatus = -1;
  std::string probed;  // ffprobe's key=value lines of the streams
  int decodeStatus = -1;
  int videoFrames = 0;
  std::string errors;  // what ffmpeg printed besides the frame lines
};

Judgement judge(const std::string& path) {
  Judgement j;
  const CommandResult probe =
      runCommand("timeout 60 ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of default=nw=1 " +
                 shellQuote(path));
  j.probeStatus = probe.status;
  j.probed = probe.output;
  // One line per decoded frame ("0, ..." video, "1, ..." audio); every other
  // line that is not a comment is a complaint.
  const CommandResult decode = runCommand("timeout 60 ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f framecrc -");
  j.decodeStatus = decode.status;
  std::istringstream lines(decode.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("0,", 0) == 0) {
      ++j.videoFrames;
    } else if (line.rfind("1,", 0) != 0) {
      j.errors += line + "\n";
    }
  }
  return j;
}

// The video stream is read as MS MPEG-4 v3 of the given size.
void expectReadable(const Judgement& j, int width, int height) {
  EXPECT_EQ(j.probeStatus, 0) << brief(j.probed);
  EXPECT_TRUE(contains(j.probed, "codec_name=msmpeg4v3\ncodec_type=video\nwidth=" + std::to_string(width) +
                                     "\nheight=" + std::to_string(height) + "\n"))
      << brief(j.probed);
  EXPECT_EQ(j.decodeStatus, 0) << brief(j.errors);
}

// ---- the real clip and its chunks ----

struct Clip {
  Bytes bytes;
  std::vector<IndexedChunk> index;
  Bytes payload(const IndexedChunk& c) const {
    return Bytes(bytes.begin() + c.tagOffset + 8, bytes.begin() + c.tagOffset + 8 + c.size);
  }
};

const Clip& clip() {
  static const Clip loaded = [] {
    const std::string path = div3Mp3Clip();
    return Clip{readFileBytes(path), readAviIndex(path)};
  }();
  return loaded;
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
};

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
  big.resize(span, 0);
  ChunkFixture f = realVideo(0, kPadded);
  f.chunk("00dc", big);
  f.raw(realVideo(kPadded + 1, end - kPadded - 1).bytes());
  return f.bytes();
}

// A run of real video chunks from the first keyframe, for the tail cases.
constexpr std::size_t kRunChunks = 30;

// kRunChunks real video chunks, then a hole, then the clip's second keyframe ending
// at 4 GiB - 6 and a tag in the last four bytes scanned; more chunk bytes
// follow past the limit. The file lives in memory (a memfd, named for the
// binary through /proc), where a 4 GiB hole costs nothing to read.
Paths sparsePastTheLimit(const std::string& name) {
  const Bytes head = realVideo(0, kRunChunks).bytes();
  const Bytes keyframe = clip().payload(videoChunks().at(keyframePositions().at(1)));
  ChunkFixture tail;
  tail.chunk("00dc", keyframe);
  tail.raw({'0', '0', 'd', 'c', 4, 0, 0, 0, 0x40, 0x80, 0x80, 0x80});
  tail.zeros(16).raw({'0', '0', 'd', 'c', 4, 0, 0, 0, 5, 0x80, 0x80, 0x80});
  constexpr std::uint64_t kScanLimit = 0xFFFFFFFEull;
  const std::uint64_t tailAt = kScanLimit - 4 - (8 + keyframe.size());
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
    put32(chunk, 4, kSpan);
    std::copy(lead.begin(), lead.end(), chunk.begin() + 8);
    written = ::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(i) * static_cast<off_t>(chunk.size())) ==
              static_cast<ssize_t>(chunk.size());
  }
  if (!written) throw std::runtime_error("cannot make the noise input");
  return {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd), scratchPath(name + "-preview.avi")};
}

// Spans under kMaxChunkSpan are read and the chunk kept; from the bound on
// it is skipped, and the chain it broke resumes only at the next keyframe.
// The last chunk has no next tag and is never kept.
HostileCase spanCase(const std::string& name, std::uint32_t span) {
  const std::vector<std::string> size = {"-h", "512", "-v", "384"};
  return {name, bytesInput([span] { return paddedDelta(span); }), size, 0, "",
          [span](const std::vector<IndexedChunk>& index) {
            const bool kept = std::any_of(index.begin(), index.end(), [span](const auto& c) { return c.size == span; });
            if (span < 5000000) {
              EXPECT_TRUE(kept);
              EXPECT_EQ(index.size(), keyframePositions().at(1) + kSecondChainChunks - 1);
            } else {
              EXPECT_FALSE(kept);
              EXPECT_EQ(index.size(), kPadded + kSecondChainChunks - 1);
            }
          }};
}

std::size_t keyframesIn(const std::vector<IndexedChunk>& index) {
  return static_cast<std::size_t>(std::count_if(index.begin(), index.end(), [](const auto& c) { return c.keyframe(); }));
}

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
         f.zeros(8192 - 9).raw({'0', '0', 'd', 'c', 1, 0, 0, 0, 5});
         return f.bytes();
       }),
       size, 0, "0 bytes (0.000000 MB) written",
       [](const std::vector<IndexedChunk>& index) { EXPECT_TRUE(index.empty()); }},
      {"AllOnes", bytesInput([] { return Bytes(100000, 0xFF); }), size, 1, "There are less than 1 keyframes"},
      {"AllVideoTags", bytesInput([] { return repeated("00dc", 100000); }), size, 1, "There are less than 1 keyframes"},
      {"AllVideoTagsAsDivx", bytesInput([] { return repeated("00dc", 100000); }), {"-c", "divx"}, 1,
       "There are less than 1 keyframes"},
      {"AllVideoTagsNoSizeGiven", bytesInput([] { return repeated("00dc", 100000); }), {}, 1,
       "There are less than 1 keyframes"},
      // Every chunk a one-byte keyframe: detection must give up in bounded
      // time however many such keyframes the file holds.
      {"ThousandsOfTinyKeyframesNoSizeGiven",
       bytesInput([] { return repeated(std::string("00dc\x01\x00\x00\x00\x05", 9), 9 * 3000); }), {}, 1,
       "No resolution agreed on after 20 keyframes.\n"
       "Cannot make a playable preview at 0 x 0; give the resolution with -h and -v.\n"},
      // 150 MB of noise whose every chunk looks like a keyframe: each would
      // cost thousands of decodes of megabytes.
      {"MegabytesOfNoiseAsDivxKeyframes",
       [](const std::string& name) { return noiseKeyframes(name, {0x00, 0x00, 0x01, 0x00}); }, {"-c", "divx"}, 1,
       "No resolution agreed on after 20 keyframes.\n"},
      {"MegabytesOfNoiseAsDiv3Keyframes", [](const std::string& name) { return noiseKeyframes(name, {0x05}); }, {}, 1,
       "No resolution agreed on after 20 keyframes.\n"},
      {"DeclaredSizeAllOnes",
       bytesInput([] {
         Bytes b = realVideo(0, keyframePositions().at(2)).bytes();
         putLe32(b, 4, 0xFFFFFFFF);  // the first keyframe's size field
         return b;
       }),
       size, 0, "",
       [keys](const std::vector<IndexedChunk>& index) {
         // The first chain is lost with its keyframe; the second is whole
         // but for the last chunk, which has no next tag.
         EXPECT_EQ(keyframesIn(index), 1u);
         EXPECT_EQ(index.size(), keys.at(2) - keys.at(1) - 1);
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
      // Offsets are 32-bit: a file past 4 GiB is scanned up to 4 GiB - 2
      // bytes. Its last keyframe ends 4 bytes before that limit, where a tag
      // whose size lies beyond it closes the chunk; a tag past the limit is
      // not seen. Data lies at both ends of the file, a hole between.
      {"SparseFilePastTheOffsetLimit", sparsePastTheLimit, size, 0, "only its first 4294967294 bytes are scanned",
       [](const std::vector<IndexedChunk>& index) {
         // All but the last of the run, then the keyframe at the limit.
         ASSERT_EQ(index.size(), kRunChunks);
         EXPECT_TRUE(index.back().keyframe());
         EXPECT_EQ(index.back().size, videoChunks().at(keyframePositions().at(1)).size);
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
       {"-h", "512"}, 1, "Cannot make a playable preview at 512 x 0; give the resolution with -h and -v.\n"},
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
         Bytes bytes = clip().bytes;
         bytes.resize(bytes.size() / 2);
         zeroRange(bytes, 0, 16384);
         return savedInput(name, bytes);
       },
       {}, 0, "Resolution detected: 512 x 384\n"},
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
         ::link(p.input.c_str(), p.output.c_str());
         return p;
       },
       {}, 1, "is the input file"},
      {"OutputIsASymbolicLinkToTheInput",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = scratchPath(name + ".symlink");
         ::symlink(p.input.c_str(), p.output.c_str());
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
       {}, 1, "Writing output file"},
      {"OutputOnAFullDisk",
       [](const std::string& name) {
         Paths p = cutClip(name);
         p.output = "/dev/full";
         return p;
       },
       {}, 1, "No space left on device"},
  };
  return cases;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsCleanly) {
  const HostileCase& c = GetParam();
  const Paths paths = c.make(c.name);
  const InputImage before = imageOf(paths.input);
  const bool outputExisted = exists(paths.output);
  std::vector<std::string> args = {paths.input, paths.output};
  args.insert(args.end(), c.switches.begin(), c.switches.end());

  const CommandResult run = runBounded(args, workDir(c.name));
  ASSERT_NE(run.status, kTimedOut) << "no end within " << timeLimitSeconds() << " s";
  ASSERT_LT(run.status, 128) << "ended by a signal\n" << brief(run.output);
  EXPECT_EQ(run.status, c.status) << brief(run.output);
  if (!c.message.empty()) {
    EXPECT_TRUE(contains(run.output, c.message)) << brief(run.output);
  }
  if (before.file) {
    EXPECT_TRUE(imageOf(paths.input) == before) << "the input changed";
  }
  if (run.status != 0 && !outputExisted) {
    EXPECT_FALSE(exists(paths.output)) << "a failed run left " << paths.output;
  }
  if (run.status == 0) {
    const Judgement j = judge(paths.output);
    EXPECT_EQ(j.probeStatus, 0) << "ffprobe cannot read the preview: " << brief(j.probed);
    EXPECT_EQ(j.decodeStatus, 0);
    EXPECT_TRUE(j.errors.empty()) << "ffmpeg: " << brief(j.errors);
    if (c.check) c.check(readAviIndex(paths.output));
  }
  // The scratch files of a passing case go.
  if (!::testing::Test::HasFailure()) {
    for (const std::string& path : {paths.input, paths.output}) {
      if (path.rfind(scratchPath(""), 0) == 0 && isRegular(path)) std::remove(path.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// ---- the real clip overwritten at random ----

struct Block {
  std::size_t at;
  std::size_t length;
};

struct Damage {
  Bytes bytes;
  std::vector<Block> blocks;  // every byte range changed; the cut end counts too
  std::vector<std::string> switches;
  bool sizeGiven = true;
  std::string description;

  bool touched(std::size_t from, std::size_t to) const {
    for (const Block& b : blocks) {
      if (b.at < to && from < b.at + b.length) return true;
    }
    return to > bytes.size();
  }
};

// One to four blocks (1 byte to 64 KiB, log-uniform) overwritten with zeros,
// random bytes, 0xFF or bytes copied from elsewhere in the clip; sometimes
// the download is also cut or its head zero-filled. Most runs give the size;
// some leave it to detection (the head is then always lost, or the header
// would give it), some ask for audio.
Damage damageClip(unsigned seed) {
  std::mt19937 random(seed);
  Damage d;
  d.bytes = clip().bytes;
  const std::size_t size = d.bytes.size();
  std::ostringstream what;
  const int blocks = 1 + static_cast<int>(random() % 4);
  for (int b = 0; b < blocks; ++b) {
    const auto length = static_cast<std::size_t>(std::exp2(std::uniform_real_distribution<double>(0, 16)(random)));
    const std::size_t at = random() % size;
    const int fill = static_cast<int>(random() % 10);
    const std::size_t from = random() % size;
    for (std::size_t i = at; i < at + length && i < size; ++i) {
      d.bytes[i] = fill < 5   ? 0
                   : fill < 8 ? static_cast<std::uint8_t>(random())
                   : fill < 9 ? 0xFF
                              : clip().bytes[(from + i - at) % size];
    }
    d.blocks.push_back({at, length});
    what << "block " << at << "+" << length << " fill " << fill << "; ";
  }
  const unsigned shape = random() % 16;
  if (shape < 6) {
    const std::size_t cut = size / 10 + random() % (size - size / 10);
    d.bytes.resize(cut);
    what << "cut at " << cut << "; ";
  }
  if (shape >= 12) {
    const std::size_t zeros = std::min<std::size_t>(d.bytes.size(), 1 + random() % (1u << 20));
    std::fill(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(zeros), 0);
    d.blocks.push_back({0, zeros});
    what << "head zeroed to " << zeros << "; ";
  }
  const unsigned mode = random() % 16;
  if (mode == 0 || mode == 1) {
    d.sizeGiven = false;
    const std::size_t zeros = std::min<std::size_t>(d.bytes.size(), 8192);
    std::fill(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(zeros), 0);
    d.blocks.push_back({0, zeros});
    what << "head zeroed, size left to detection; ";
  } else {
    d.switches = {"-h", "512", "-v", "384"};
  }
  if (mode == 1 || mode == 2 || mode == 3) d.switches.push_back("-a");
  d.description = what.str();
  return d;
}

// Whether a run with the size given finds a start keyframe, by a plain walk
// over the damaged bytes: a stream-0 video tag whose first data byte is 1 to
// 15, after the first non-zero byte and before any "idx1".
bool hasStartKeyframe(const Bytes& b) {
  std::size_t at = 0;
  while (at < b.size() && b[at] == 0) ++at;
  for (; at + 8 < b.size(); ++at) {
    if (b[at] == 'i' && b[at + 1] == 'd' && b[at + 2] == 'x' && b[at + 3] == '1') return false;
    const bool video = b[at] == '0' && b[at + 1] == '0' && b[at + 2] == 'd' && (b[at + 3] == 'c' || b[at + 3] == 'b');
    if (video && b[at + 8] >= 1 && b[at + 8] <= 15) return true;
  }
  return false;
}

// Each chunk of a preview traced to where it came from in the damaged input
// (the bytes of its tag, size and payload are looked for there, in order).
struct Source {
  std::size_t tagOffset = 0;
  std::size_t clipChunk = 0;     // position in the clip's index, when one starts there
  bool original = false;         // the clip has a chunk of this size at this offset
  bool damaged = false;          // the damage reached the chunk's bytes
  bool firstByteDamaged = false; // ... or the byte that tells keyframes from delta frames
};

std::vector<Source> traceSources(const Damage& d, const Bytes& preview, const std::vector<IndexedChunk>& copied) {
  std::map<std::size_t, std::size_t> chunkAt;
  for (std::size_t k = 0; k < clip().index.size(); ++k) chunkAt[clip().index[k].tagOffset] = k;
  std::vector<Source> sources;
  auto cursor = d.bytes.begin();
  for (const auto& c : copied) {
    const auto chunk = preview.begin() + c.tagOffset;
    const auto found = std::search(cursor, d.bytes.end(), std::boyer_moore_horspool_searcher(chunk, chunk + 8 + c.size));
    EXPECT_NE(found, d.bytes.end()) << "a chunk of the preview is nowhere in the input";
    if (found == d.bytes.end()) return {};
    Source s;
    s.tagOffset = static_cast<std::size_t>(found - d.bytes.begin());
    const auto at = chunkAt.find(s.tagOffset);
    s.original = at != chunkAt.end() && clip().index[at->second].size == c.size;
    s.clipChunk = s.original ? at->second : 0;
    s.damaged = d.touched(s.tagOffset, s.tagOffset + 8 + c.size);
    s.firstByteDamaged = c.size > 0 && d.touched(s.tagOffset + 8, s.tagOffset + 9);
    sources.push_back(s);
    cursor = found + 8 + c.size;
  }
  return sources;
}

// The video chunk before position k of the clip's index (size() when none).
std::size_t previousVideoChunk(std::size_t k) {
  const auto& index = clip().index;
  while (k > 0) {
    if (index[--k].tag == "00dc") return k;
  }
  return index.size();
}

// The keep rules seen from the clip: the preview starts with a keyframe, its
// keyframe flags are the clip's, and every delta frame follows the video
// frame it follows in the clip.
void expectUnbrokenChains(const std::vector<Source>& sources, const std::vector<IndexedChunk>& copied) {
  const auto& index = clip().index;
  std::size_t previousVideo = index.size();  // none yet
  for (std::size_t i = 0; i < copied.size(); ++i) {
    const IndexedChunk& original = index[sources[i].clipChunk];
    if (original.tag != "00dc") continue;
    EXPECT_EQ(copied[i].keyframe(), original.keyframe()) << "chunk " << i;
    if (!original.keyframe()) {
      EXPECT_LT(previousVideo, index.size()) << "the preview starts with a delta frame";
      EXPECT_EQ(previousVideoChunk(sources[i].clipChunk), previousVideo)
          << "delta frame " << i << " does not follow its predecessor";
    }
    previousVideo = sources[i].clipChunk;
  }
}

constexpr unsigned kShards = 20;
constexpr unsigned kCasesPerShard = 10;

class OverwrittenClip : public ::testing::TestWithParam<unsigned> {};

// A damaged frame whose tags both survived passes the size test and is
// copied as it is, by design, and ffmpeg may complain about it. So every
// preview must open and decode to its end, and the complaints must come from
// the damaged bytes alone: with the clip's own bytes put back into the
// damaged chunks the preview is the clip's frames in unbroken chains and
// decodes without a word. Previews holding a chunk that is not one of the
// clip's (bytes copied from elsewhere, a tag made by the damage) or whose
// keyframe byte was hit are judged only by the first rule.
TEST_P(OverwrittenClip, EndsCleanlyAndPreviewsPlay) {
  int previews = 0, repaired = 0, judged = 0;
  for (unsigned k = 0; k < kCasesPerShard; ++k) {
    const unsigned seed = GetParam() * kCasesPerShard + k;
    const Damage d = damageClip(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.description);
    const std::string name = "overwritten-" + std::to_string(seed);
    const std::string in = saveScratch(name + ".avi", d.bytes);
    const std::string out = scratchPath(name + "-preview.avi");
    const std::string fixed = scratchPath(name + "-repaired.avi");
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), d.switches.begin(), d.switches.end());

    const CommandResult run = runBounded(args, workDir(name));
    ASSERT_NE(run.status, kTimedOut) << "no end within " << timeLimitSeconds() << " s";
    ASSERT_LT(run.status, 128) << "ended by a signal\n" << brief(run.output);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << brief(run.output);
    if (d.sizeGiven) {
      EXPECT_EQ(run.status, hasStartKeyframe(d.bytes) ? 0 : 1) << brief(run.output);
    }
    EXPECT_TRUE(readFileBytes(in) == d.bytes) << "the input changed";

    if (run.status == 0) {
      ++previews;
      Bytes preview = readFileBytes(out);
      const auto copied = readAviIndex(out);
      const auto sources = traceSources(d, preview, copied);
      const Judgement j = judge(out);
      EXPECT_EQ(j.probeStatus, 0) << "ffprobe cannot read the preview: " << brief(j.probed);
      EXPECT_EQ(j.decodeStatus, 0) << brief(j.errors);
      const bool judgeable = sources.size() == copied.size() &&
                             std::all_of(sources.begin(), sources.end(),
                                         [](const Source& s) { return s.original && !s.firstByteDamaged; });
      if (judgeable) {
        ++judged;
        bool anyDamaged = false;
        for (std::size_t i = 0; i < copied.size(); ++i) {
          if (!sources[i].damaged) continue;
          anyDamaged = true;
          const auto from = clip().bytes.begin() + static_cast<std::ptrdiff_t>(sources[i].tagOffset + 8);
          std::copy(from, from + copied[i].size, preview.begin() + copied[i].tagOffset + 8);
        }
        const Judgement clean = anyDamaged ? judge(saveScratch(name + "-repaired.avi", preview)) : j;
        repaired += anyDamaged ? 1 : 0;
        expectUnbrokenChains(sources, copied);
        EXPECT_TRUE(clean.errors.empty()) << "ffmpeg: " << brief(clean.errors);
        const auto pictures = std::count_if(copied.begin(), copied.end(),
                                            [](const auto& c) { return c.tag == "00dc" && c.size > 0; });
        EXPECT_EQ(clean.videoFrames, pictures);
        if (d.sizeGiven) expectReadable(clean, 512, 384);
      }
    }
    if (::testing::Test::HasFailure()) {
      std::printf("kept %s and %s\n", in.c_str(), out.c_str());
      return;
    }
    for (const std::string& path : {in, out, fixed}) std::remove(path.c_str());
  }
  std::printf("%u runs: %d previews, %d judged against the clip (%d with damaged frames put right)\n",
              kCasesPerShard, previews, judged, repaired);
  // The seeds are fixed: most runs of every shard give a preview made of the
  // clip's own chunks, and some of those hold damaged frames to put right.
  // Fewer would mean the strong checks above were passed over.
  EXPECT_GE(judged, static_cast<int>(kCasesPerShard / 2));
  EXPECT_GT(repaired, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OverwrittenClip, ::testing::Range(0u, kShards));

}  // namespace
