// SPDX-License-Identifier: GPL-2.0-or-later
// A real clip overwritten at random, run through the binary: every run ends
// within a time limit, without a signal, with exit status 0 or 1 as the
// damage calls for, leaves the input as it was, and a preview that exits 0
// opens and decodes; where its chunks are the clip's own, they form unbroken
// chains and decode cleanly once the damaged bytes are put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "run/hostile_support.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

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
