// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/damaged_preview.h"

#include <gtest/gtest.h>

#include <algorithm>

// Damages a clip's bytes, works out from the intact index which video chunks a preview should
// still hold, runs the binary and compares the two. Zeroing has to be recorded in `zeroed`, while
// truncation shows in the shorter size. The damage moves no bytes, so offsets from the intact
// index still fit what is left.
void cut(Damaged& d) { truncateTo(d.bytes, d.bytes.size() * 60 / 100); }

void zeroHead(Damaged& d, std::size_t length) {
  zeroRange(d.bytes, 0, length);
  d.zeroed.push_back({0, length});
}

void expectLinesInOrder(const CommandResult& run, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    // The search resumes behind the last match, so a line listed twice must be printed twice.
    // Other output may lie between.
    const std::size_t at = run.output.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
    from = at + line.size();
  }
}

bool touched(const Damaged& d, std::size_t from, std::size_t to) {
  for (const auto& [offset, length] : d.zeroed) {
    // Ranges exclude their end: zeroing the first 100 bytes touches 99 to 108 but not 100 to 108.
    if (offset < to && from < offset + length) return true;
  }
  return to > d.bytes.size();  // cut off by the truncation
}

Expected expectedPreview(const std::vector<IndexedChunk>& index, const Damaged& d) {
  Expected e;
  std::size_t dataStart = 0;
  while (dataStart < d.bytes.size() && d.bytes[dataStart] == 0) ++dataStart;
  std::size_t i = 0;
  // Keeping starts at a keyframe whose tag, size and first payload byte all survived, hence the 9
  // bytes.
  while (i < index.size() && !(index[i].tag == "00dc" && index[i].keyframe() && index[i].tagOffset >= dataStart &&
                               !touched(d, index[i].tagOffset, index[i].tagOffset + 9))) {
    ++i;
  }
  // True while no unsound chunk has come since the last kept keyframe. An unsound audio chunk
  // breaks the chain too, and deltas are then left out until the next sound keyframe.
  bool chain = false;
  // The last entry is never kept, as it has no next tag to confirm it.
  for (; i + 1 < index.size(); ++i) {
    const IndexedChunk& c = index[i];
    const IndexedChunk& next = index[i + 1];
    const bool sound = !touched(d, c.tagOffset, c.tagOffset + 8) && !touched(d, next.tagOffset, next.tagOffset + 4) &&
                       !(c.tag == "00dc" && c.keyframe() && touched(d, c.tagOffset + 8, c.tagOffset + 9));
    const bool video = c.tag == "00dc";
    if (!sound) {
      chain = false;
      continue;
    }
    if (video && c.keyframe()) chain = true;
    if (video && chain) {
      // The size before push_back is the position this chunk is about to get in `kept`.
      if (touched(d, c.tagOffset + 8, c.tagOffset + 8 + c.size)) e.damagedKept.insert(e.kept.size());
      e.kept.push_back(c);
    }
  }
  return e;
}

int picturesIn(const Expected& e) {
  int pictures = 0;
  for (const auto& c : e.kept) pictures += c.size > 0 ? 1 : 0;
  return pictures;
}

Preview preview(const std::string& name, const Damaged& d, std::vector<std::string> extra) {
  const std::string in = saveScratch(name + ".avi", d.bytes);
  Preview p;
  p.path = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, p.path};
  args.insert(args.end(), extra.begin(), extra.end());
  p.run = runKinotrail(args);
  return p;
}

void expectKept(const Preview& p, const Damaged& d, const Expected& e) {
  const auto copied = readAviIndex(p.path);
  const Bytes out = readFileBytes(p.path);
  // Stops the check here on a mismatch, so the loop cannot index past the end of e.kept.
  ASSERT_EQ(copied.size(), e.kept.size());
  for (std::size_t k = 0; k < copied.size(); ++k) {
    EXPECT_EQ(copied[k].size, e.kept[k].size) << k;
    EXPECT_EQ(copied[k].keyframe(), e.kept[k].keyframe()) << k;
    // Compared with the damaged bytes, not the intact clip: a zeroed part of a kept payload must
    // be copied as zeros.
    EXPECT_TRUE(std::equal(out.begin() + copied[k].tagOffset + 8, out.begin() + copied[k].tagOffset + 8 + copied[k].size,
                           d.bytes.begin() + e.kept[k].tagOffset + 8))
        << "chunk " << k << " is copied byte for byte";
  }
}

