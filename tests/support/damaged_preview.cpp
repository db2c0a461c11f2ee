// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/damaged_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

// Integer arithmetic rounds down: 1001 bytes become 600. The cut is not noted in d.zeroed;
// touched() sees it from the length of the bytes.
void cut(Damaged& d) { truncateTo(d.bytes, d.bytes.size() * 60 / 100); }

void zeroHead(Damaged& d, std::size_t length) {
  zeroRange(d.bytes, 0, length);
  // The range is noted because touched() and zeroedRun() go by this list and do not look for zeros
  // in the bytes.
  d.zeroed.push_back({0, length});
}

// Each search starts behind the previous match, so a line listed twice must be printed twice;
// other output may stand between. A failed assertion leaves only this function, and the calling
// test goes on.
void expectLinesInOrder(const CommandResult& run, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = run.output.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    from = at + line.size();
  }
}

bool touched(const Damaged& d, std::size_t from, std::size_t to) {
  for (const auto& [offset, length] : d.zeroed) {
    // Both ranges are half-open: zeroing 50 bytes at 100 touches [149, 150) but not [150, 160).
    if (offset < to && from < offset + length) return true;
  }
  return to > d.bytes.size();  // cut off by the truncation
}

namespace {

// The most zeroed bytes of one range inside [from, to).
std::size_t zeroedRun(const Damaged& d, std::size_t from, std::size_t to) {
  std::size_t most = 0;
  for (const auto& [offset, length] : d.zeroed) {
    const std::size_t first = std::max(from, offset), end = std::min(to, offset + length);
    // Ranges are measured one by one and not joined, so two adjacent ones of 200 bytes count as
    // 200.
    if (first < end) most = std::max(most, end - first);
  }
  return most;
}

}  // namespace

namespace {

// Whether a payload holds an IDR slice: a start code and a NAL header of type 5.
bool holdsIdrSlice(const Bytes& bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i + 3 < to; ++i) {
    // The mask leaves the NAL type and removes the bits above it: 0x65 gives 5. A four-byte start
    // code matches as well, by its last three bytes.
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 5) return true;
  }
  return false;
}

}  // namespace

OpenGop h264OpenGop(const std::string& clip, const std::vector<IndexedChunk>& index) {
  // ffprobe gives each picture's type with its payload's offset.
  const CommandResult frames = runCommand("ffprobe -v error -select_streams v:0 -show_frames -show_entries "
                                          "frame=pkt_pos,pict_type -of csv=p=0 " + shellQuote(clip));
  EXPECT_EQ(frames.status, 0) << frames.output;
  std::map<std::size_t, char> types;
  std::istringstream lines(frames.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma + 1 >= line.size()) continue;
    // strtoull stops at the comma, so a line "5128,B" maps offset 5128 to 'B'.
    types[std::strtoull(line.c_str(), nullptr, 10)] = line[comma + 1];
  }
  const Bytes bytes = readFileBytes(clip);
  OpenGop gop;
  // True from a keyframe without an IDR slice until the first picture that is not a B picture.
  bool after = false;
  for (const IndexedChunk& c : index) {
    if (c.tag != "00dc") continue;
    if (c.keyframe()) {
      // The first 8 bytes of a chunk are its tag and size; its payload begins behind them, at the
      // offset that also keys the types map.
      after = !holdsIdrSlice(bytes, c.tagOffset + 8, c.tagOffset + 8 + c.size);
      if (after) gop.recoveryPoints.insert(c.tagOffset);
      continue;
    }
    // Once false, this stays false until the next recovery point: for I B B P B only the first two
    // B pictures lead. An offset ffprobe did not list has no type and ends the run too.
    after = after && types[c.tagOffset + 8] == 'B';
    if (after) gop.leading.insert(c.tagOffset);
  }
  return gop;
}

// Replays the clip's intact index against the damage to work out which video chunks the preview
// should hold, in file order. The index has to come from the clip before it was damaged, with
// offsets that still hold in d.bytes.
Expected expectedPreview(const std::vector<IndexedChunk>& index, const Damaged& d,
                         const OpenGop& gop, bool zeroRunsDamage) {
  Expected e;
  std::size_t dataStart = 0;
  while (dataStart < d.bytes.size() && d.bytes[dataStart] == 0) ++dataStart;
  // Finds the first keyframe behind the leading zeros whose tag, size and first payload byte, 9
  // bytes in all, are untouched.
  std::size_t i = 0;
  while (i < index.size() && !(index[i].tag == "00dc" && index[i].keyframe() && index[i].tagOffset >= dataStart &&
                               !touched(d, index[i].tagOffset, index[i].tagOffset + 9))) {
    ++i;
  }
  // True while every chunk since the last sound keyframe has been sound; only then is video kept.
  bool chain = false;
  bool opened = false;    // since a recovery point that started the chain
  bool dropping = false;  // its leading pictures
  // Soundness depends on the next chunk's tag, so the last entry of the index has nothing to be
  // judged by and is not expected in the preview.
  for (; i + 1 < index.size(); ++i) {
    const IndexedChunk& c = index[i];
    const IndexedChunk& next = index[i + 1];
    // Damage inside a payload does not by itself make a chunk unsound. It does so at a keyframe's
    // first byte or, with zeroRunsDamage, when one zeroed range covers more than 256 bytes of a
    // video chunk: 256 still pass, 257 do not.
    const bool sound = !touched(d, c.tagOffset, c.tagOffset + 8) && !touched(d, next.tagOffset, next.tagOffset + 4) &&
                       !(c.tag == "00dc" && c.keyframe() && touched(d, c.tagOffset + 8, c.tagOffset + 9)) &&
                       !(c.tag == "00dc" && zeroRunsDamage && zeroedRun(d, c.tagOffset + 8, c.tagOffset + 8 + c.size) > 256);
    const bool video = c.tag == "00dc";
    if (!sound) {
      // An unsound audio chunk breaks the chain as well; video is then left out until the next
      // sound keyframe.
      chain = false;
      continue;
    }
    if (video && c.keyframe()) {
      // Leading pictures also refer to pictures before the recovery point. With an unbroken chain
      // those were kept, so nothing is dropped; after a break, or at the start, they are absent.
      opened = !chain && gop.recoveryPoints.count(c.tagOffset) != 0;
      dropping = opened;
      chain = true;
    } else if (video && chain && dropping) {
      dropping = gop.leading.count(c.tagOffset) != 0;
      if (dropping) continue;
    }
    if (video && chain) {
      // The size before push_back is the position this chunk is about to take in kept. The mark
      // goes to all kept chunks up to the next sound keyframe, not just to the recovery point.
      if (opened) e.rewritable.insert(e.kept.size());
      if (touched(d, c.tagOffset + 8, c.tagOffset + 8 + c.size)) e.damagedKept.insert(e.kept.size());
      e.kept.push_back(c);
    }
  }
  return e;
}

int picturesIn(const Expected& e) {
  int pictures = 0;
  // A chunk of size 0 has its place in the index but holds no picture.
  for (const auto& c : e.kept) pictures += c.size > 0 ? 1 : 0;
  return pictures;
}

// Both scratch files are named after `name`, so two previews that must exist together need
// different names. The exit status is not checked here; it is left to the caller in p.run.
Preview preview(const std::string& name, const Damaged& d, std::vector<std::string> extra) {
  const std::string in = saveScratch(name + ".avi", d.bytes);
  Preview p;
  p.path = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, p.path};
  args.insert(args.end(), extra.begin(), extra.end());
  p.run = runKinotrail(args);
  return p;
}

namespace {

// A rewritten slice header loses a few memory management operations.
constexpr std::uint32_t kRewrittenHeaderBytes = 16;

// The MD5 of each picture ffmpeg decodes from a file, in output order.
std::vector<std::string> pictureDigests(const std::string& path) {
  const CommandResult run =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:v:0 -f framemd5 - 2>/dev/null");
  EXPECT_EQ(run.status, 0) << path;
  std::vector<std::string> digests;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last field of the line.
    digests.push_back(line.substr(line.rfind(',') + 1));
  }
  return digests;
}

}  // namespace

// The preview's pictures must be a subsequence of the clip's: for a clip A B C D, a preview A C D
// passes, while A D C fails at C.
void expectPicturesOfClip(const std::string& preview, const std::string& clip) {
  const std::vector<std::string> ours = pictureDigests(preview);
  const std::vector<std::string> theirs = pictureDigests(clip);
  ASSERT_FALSE(ours.empty());
  auto at = theirs.begin();
  for (std::size_t k = 0; k < ours.size(); ++k) {
    at = std::find(at, theirs.end(), ours[k]);
    ASSERT_NE(at, theirs.end()) << "picture " << k << " is none of the clip's, or out of its order";
    // Stepping past the match uses up each clip picture once, so a repeated picture in the preview
    // needs a repeat in the clip.
    ++at;
  }
}

void expectKept(const Preview& p, const Damaged& d, const Expected& e) {
  const auto copied = readAviIndex(p.path);
  const Bytes out = readFileBytes(p.path);
  // Equal counts are asserted first because the loop reads both lists by the same index.
  ASSERT_EQ(copied.size(), e.kept.size());
  for (std::size_t k = 0; k < copied.size(); ++k) {
    EXPECT_EQ(copied[k].keyframe(), e.kept[k].keyframe()) << k;
    if (e.rewritable.count(k) != 0) {
      // The size may differ by up to 16 bytes either way. Both checks add instead of subtracting
      // because the sizes are unsigned and a difference could wrap. The bytes of such a chunk are
      // not compared.
      EXPECT_LE(copied[k].size, e.kept[k].size + kRewrittenHeaderBytes) << k;
      EXPECT_GE(copied[k].size + kRewrittenHeaderBytes, e.kept[k].size) << k;
      continue;
    }
    EXPECT_EQ(copied[k].size, e.kept[k].size) << k;
    // The comparison is with the damaged bytes, so zeros inside a kept payload are expected in the
    // preview too.
    EXPECT_TRUE(std::equal(out.begin() + copied[k].tagOffset + 8, out.begin() + copied[k].tagOffset + 8 + copied[k].size,
                           d.bytes.begin() + e.kept[k].tagOffset + 8))
        << "chunk " << k << " is copied byte for byte";
  }
}

