// SPDX-License-Identifier: GPL-2.0-or-later
// Previews of real clips damaged the ways downloads break, judged by ffprobe
// and ffmpeg and against the clip's own index.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/damaged_preview.h"
#include "support/test_bytes.h"

// Downloads cut short, and cut short with their head zero-filled: each
// preview holds exactly the chunks the keep rules allow and plays cleanly.
struct CutCase {
  std::string name;
  std::size_t keptPercent;  // the download is cut to this share of the clip
  std::size_t zeroHead;     // bytes zero-filled at its start
  std::vector<std::string> switches;
  std::size_t moreThan;  // chunks the preview must hold at least, plus one
  std::string line;      // a text the run must print, or empty
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.name; }

const CutCase kCutCases[] = {
    {"TruncatedDownloadPlays", 60, 0, {}, 50, ""},
    {"ZeroHeadedDownloadPlaysWithSizeGiven", 60, 1 << 20, {"-h", "512", "-v", "384"}, 5,
     "Null padding at start of file"},
};

class CutDownload : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDownload, Plays) {
  const CutCase& c = GetParam();
  const std::string clip = div3Mp3Clip();
  const auto index = readAviIndex(clip);
  Damaged d{readFileBytes(clip), {}};
  truncateTo(d.bytes, d.bytes.size() * c.keptPercent / 100);
  if (c.zeroHead > 0) {
    zeroRange(d.bytes, 0, c.zeroHead);
    d.zeroed.push_back({0, c.zeroHead});
  }
  const Expected e = expectedPreview(index, d);
  ASSERT_GT(e.kept.size(), c.moreThan);

  const Preview p = preview(c.name, d, c.switches);
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  if (!c.line.empty()) {
    EXPECT_TRUE(contains(p.run.output, c.line)) << p.run.output;
  }
  EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_name"), "msmpeg4v3");
  EXPECT_EQ(probeStreamField(p.path, "v:0", "width"), "512");
  EXPECT_EQ(probeStreamField(p.path, "v:0", "height"), "384");
  const DecodeReport decoded = decodeWithFfmpeg(p.path);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.videoFrames, picturesIn(e));
  expectKept(p, d, e);
}

INSTANTIATE_TEST_SUITE_P(PreviewClip, CutDownload, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(PreviewClip, MissingPiecesInTheMiddle) {
  const std::string clip = div3Mp3Clip();
  const auto index = readAviIndex(clip);
  Damaged d{readFileBytes(clip), {}};
  // A short block inside a keyframe's payload (tags intact: copied,
  // damaged), one across chunk tags (breaks the chain), and one inside a
  // delta frame too long for a zero run of the codec's own (breaks it too).
  const IndexedChunk* key = nullptr;
  for (const auto& c : index) {
    if (c.tag == "00dc" && c.keyframe() && c.tagOffset > d.bytes.size() / 3) {
      key = &c;
      break;
    }
  }
  ASSERT_NE(key, nullptr);
  d.zeroed = {{key->tagOffset + 4000, 200}, {d.bytes.size() / 2, 16384}, {d.bytes.size() * 3 / 4, 1024}};
  for (const auto& [offset, length] : d.zeroed) zeroRange(d.bytes, offset, length);
  const Expected e = expectedPreview(index, d);
  ASSERT_FALSE(e.damagedKept.empty()) << "the fixture must hit a payload with both tags intact";

  const Preview p = preview("holes", d);
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  expectKept(p, d, e);
  // Decode errors, if any, come only from the damaged frames that were kept:
  // the same preview without them decodes cleanly.
  const DecodeReport decoded = decodeWithFfmpeg(p.path);
  EXPECT_EQ(decoded.status, 0);
  // With the damaged payload bytes restored, the same chunks are kept and
  // ffmpeg reports nothing at all.
  const Bytes original = readFileBytes(clip);
  Damaged repaired = d;
  for (std::size_t k : e.damagedKept) {
    const auto& c = e.kept[k];
    std::copy_n(original.begin() + c.tagOffset + 8, c.size, repaired.bytes.begin() + c.tagOffset + 8);
  }
  const Preview clean = preview("holes-repaired", repaired);
  ASSERT_EQ(clean.run.status, 0);
  EXPECT_EQ(readAviIndex(clean.path).size(), e.kept.size());
  EXPECT_EQ(decodeWithFfmpeg(clean.path).errors, "");
}

TEST(PreviewClip, RefusesToOverwriteItsInput) {
  const std::string clip = div3Mp3Clip();
  Bytes bytes = readFileBytes(clip);
  truncateTo(bytes, bytes.size() / 2);
  const std::string in = saveScratch("self.avi", bytes);
  const std::string link = scratchPath("self-link.avi");
  ::unlink(link.c_str());
  ASSERT_EQ(::link(in.c_str(), link.c_str()), 0);
  for (const std::string& out : {in, link}) {
    const CommandResult run = runKinotrail({in, out});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("is the input file"), std::string::npos);
    EXPECT_EQ(readFileBytes(in), bytes);
  }
}

TEST(PreviewClip, FullDiskIsAFailure) {
  const std::string clip = div3Mp3Clip();
  Bytes bytes = readFileBytes(clip);
  truncateTo(bytes, bytes.size() / 2);
  const std::string in = saveScratch("to-full.avi", bytes);
  const CommandResult run = runKinotrail({in, "/dev/full"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Writing output file /dev/full failed: No space left on device"), std::string::npos)
      << run.output;
}
