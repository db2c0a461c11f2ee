// SPDX-License-Identifier: GPL-2.0-or-later
// H.264 clips as libx264 writes them into AVI (Annex B units, SPS and PPS
// in every keyframe), damaged the ways downloads break and previewed with
// the h264 codec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>

#include "source/h264_nal_units.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/damaged_preview.h"

namespace {

// The pictures a contact sheet of the preview of these chunks shows: one
// per video frame, at most 16.
std::size_t sheetPictures(const std::vector<IndexedChunk>& kept) {
  std::size_t frames = 0;
  for (const IndexedChunk& c : kept) frames += c.tag.size() == 4 && c.tag.substr(2) == "dc" ? 1 : 0;
  return std::min<std::size_t>(frames, 16);
}

// 6 s at 25 fps, a keyframe at least every 25 frames, no audio.
std::string x264Clip(const std::string& name, const std::string& size, const std::string& flags) {
  return cachedClip(name + ".avi", "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=6 -c:v libx264 -preset "
                                   "veryfast -crf 26 -g 25 -pix_fmt yuv420p " + flags);
}

std::string noBFramesClip() { return x264Clip("x264-640x360", "640x360", "-bf 0"); }
std::string bFramesClip() { return x264Clip("x264-b-640x360", "640x360", "-bf 3"); }
std::string openGopClip() { return x264Clip("x264-open-gop-640x360", "640x360", "-bf 3 -x264-params open-gop=1"); }
// A fixed frame rate in the SPS's timing.
std::string hdClip() { return x264Clip("x264-cfr-1280x720", "1280x720", "-bf 2 -x264-params force-cfr=1"); }
// Four slices a picture.
std::string slicesClip() { return x264Clip("x264-slices-640x360", "640x360", "-bf 2 -x264-params slices=4"); }
// High profile with the JVT scaling lists (x264 puts them in the PPS).
std::string scalingListsClip() {
  return x264Clip("x264-high-cqm-640x360", "640x360", "-profile:v high -bf 2 -x264-params cqm=jvt");
}

struct Case {
  std::string name;
  std::function<std::string()> clip;
  std::function<void(Damaged&)> damage;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // printed, in this order
  std::string size;
};

void holes(Damaged& d) {
  for (const std::size_t at : {d.bytes.size() / 3, d.bytes.size() / 2}) {
    zeroRange(d.bytes, at, 64 * 1024);
    d.zeroed.push_back({at, 64 * 1024});
  }
}

const char kH264Line[] = "Using h264 codec (H.264 / AVC).\n";
const char kHeaderLine[] = "The file's header names codec H264, so the h264 codec is used instead.\n";

// The preview decodes without a complaint to the clip's own pictures.
void expectPlays(const Preview& p, const Expected& e, const std::string& clip) {
  EXPECT_EQ(probeStreamField(p.path, "v:0", "codec_tag_string"), "H264");
  const DecodeReport decoded = decodeWithFfmpeg(p.path);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
  ASSERT_GT(e.kept.size(), 25u);
  EXPECT_EQ(decoded.videoFrames, picturesIn(e));
  expectPicturesOfClip(p.path, clip);
}

const Case kDamagedDownloads[] = {
    {"cut, no B-frames", noBFramesClip, cut, {},
     {"Resolution is 640 x 360.\n", kHeaderLine, kH264Line}, "640x360"},
    {"cut, B-frames", bFramesClip, cut, {}, {kHeaderLine}, "640x360"},
    {"cut, open GOP", openGopClip, cut, {}, {kHeaderLine}, "640x360"},
    {"cut, high profile, scaling lists", scalingListsClip, cut, {}, {kHeaderLine}, "640x360"},
    {"cut and zero head, off the 16 grid", noBFramesClip,
     [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); }, {"-c", "h264"},
     {kH264Line, "No resolution entered, prepping for detection scan...\n", "states a resolution of 640 x 360.\n",
      "Resolution detected: 640 x 360\n"},
     "640x360"},
    {"cut and zero head, B-frames", bFramesClip, [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); },
     {"-c", "h264"}, {"Resolution detected: 640 x 360\n"}, "640x360"},
    // The first keyframe found is a recovery point, not an IDR picture:
    // the pictures of its group name pictures before it.
    {"cut and zero head, open GOP", openGopClip, [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); },
     {"-c", "h264"}, {"Resolution detected: 640 x 360\n"}, "640x360"},
    {"cut and zero head, 1280 x 720 at a fixed rate", hdClip,
     [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 5); },
     {"-c", "h264"},
     {"Resolution detected: 1280 x 720\n", "Framerate taken from the video stream: 25.000000 frames per second.\n"},
     "1280x720"},
    {"cut, holes, no header, scaling lists", scalingListsClip,
     [](Damaged& d) { cut(d), zeroHead(d, 4096), holes(d); },
     {"-c", "h264"}, {"Keyframe #1 states a resolution of 640 x 360.\n"}, "640x360"},
    // After each hole the chain starts again at a recovery point.
    {"cut, holes, no header, open GOP", openGopClip, [](Damaged& d) { cut(d), zeroHead(d, 4096), holes(d); },
     {"-c", "h264"}, {"Keyframe #1 states a resolution of 640 x 360.\n"}, "640x360"},
    {"cut, four slices a picture", slicesClip, cut, {}, {kHeaderLine}, "640x360"},
    {"cut and zero head, four slices a picture", slicesClip, [](Damaged& d) { cut(d), zeroHead(d, d.bytes.size() / 4); },
     {"-c", "h264"}, {"Resolution detected: 640 x 360\n"}, "640x360"},
    {"forced detection in spite of the header", hdClip, cut, {"-f"},
     {"Forcing resolution detection...\n", "Resolution detected: 1280 x 720\n"}, "1280x720"},
};

// A case prints as its name in the test's listing.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DamagedDownload : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(DamagedDownload, Plays) {
  const Case& c = GetParam();
  const std::string clip = c.clip();
  Damaged d{readFileBytes(clip), {}};
  c.damage(d);
  const auto index = readAviIndex(clip);
  const Expected e = expectedPreview(index, d, h264OpenGop(clip, index));
  ASSERT_TRUE(e.damagedKept.empty()) << "no damaged payload is kept";

  const Preview p = preview("h264-case", d, c.args);
  expectLinesInOrder(p.run, c.lines);
  if (HasFatalFailure()) return;
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  EXPECT_EQ(probeStreamField(p.path, "v:0", "width") + "x" + probeStreamField(p.path, "v:0", "height"), c.size);
  expectPlays(p, e, clip);
  expectKept(p, d, e);
  ::unlink(p.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(H264Clip, DamagedDownload, testing::ValuesIn(kDamagedDownloads),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char ch : info.param.name) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

namespace {

// The SPS and PPS of a payload, from the first start code to the unit after
// them, overwritten in place by one filler data unit (type 12) of the same
// length, as a stream that sends its parameter sets only once would lack
// them. Returns the bytes the two took, 0 when the payload has none there.
std::size_t fillParameterSets(std::uint8_t* payload, std::size_t length) {
  NalWalker walker(payload, length);
  NalUnit unit;
  std::size_t end = 0;
  while (walker.next(unit) && (unit.type() == kNalSps || unit.type() == kNalPps)) {
    end = static_cast<std::size_t>(unit.bytes - payload) + unit.length;
  }
  if (end < 8) return 0;
  const std::uint8_t filler[] = {0, 0, 0, 1, 12};
  std::copy(filler, filler + sizeof filler, payload);
  std::fill(payload + sizeof filler, payload + end - 1, 0xFF);
  payload[end - 1] = 0x80;
  return end;
}

}  // namespace

TEST(H264Clip, LaterKeyframeGetsTheParameterSetsSeenBeforeIt) {
  const std::string clip = bFramesClip();
  const auto index = readAviIndex(clip);
  Damaged d{readFileBytes(clip), {}};
  // Only the first keyframe keeps its SPS and PPS.
  std::vector<std::size_t> keyframes;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (index[i].tag == "00dc" && index[i].keyframe()) keyframes.push_back(i);
  }
  ASSERT_GE(keyframes.size(), 4u);
  std::size_t setsBytes = 0;
  for (std::size_t k = 1; k < keyframes.size(); ++k) {
    const IndexedChunk& c = index[keyframes[k]];
    const std::size_t filled = fillParameterSets(d.bytes.data() + c.tagOffset + 8, c.size);
    ASSERT_GT(filled, 0u) << k;
    if (k == 2) setsBytes = filled;
  }
  ASSERT_EQ(decodeWithFfmpeg(saveScratch("h264-sets-once.avi", d.bytes)).errors, "") << "still a sound stream";
  cut(d);

  // From the third keyframe on, as if the first two were not there.
  const std::vector<IndexedChunk> fromThird(index.begin() + static_cast<std::ptrdiff_t>(keyframes[2]), index.end());
  const Expected e = expectedPreview(fromThird, d);
  const Preview p = preview("h264-sets-once", d, {"-k", "3", "-t"});
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  // The sheet's keyframes lack their sets too, and are shown with them:
  // every picture decodes.
  std::size_t keptKeyframes = 0;
  for (const IndexedChunk& c : e.kept) keptKeyframes += c.keyframe() ? 1 : 0;
  ASSERT_GE(keptKeyframes, 2u);
  EXPECT_TRUE(contains(p.run.output, "Contact sheet of " + std::to_string(sheetPictures(e.kept)) +
                                         " pictures written to " + scratchPath("h264-sets-once-preview.png") + ".\n"))
      << p.run.output;
  EXPECT_TRUE(contains(p.run.output, "The first keyframe lacks its parameter sets: the last ones before it are put "
                                     "in front of it.\n"))
      << p.run.output;
  const DecodeReport decoded = decodeWithFfmpeg(p.path);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.videoFrames, picturesIn(e));
  const auto copied = readAviIndex(p.path);
  ASSERT_EQ(copied.size(), e.kept.size());
  // The first chunk is the kept SPS and PPS, then the keyframe as it was;
  // the x264 stream's sets are alike in every keyframe, and four-byte start
  // codes come before both.
  EXPECT_EQ(copied[0].size, e.kept[0].size + setsBytes);
  EXPECT_TRUE(copied[0].keyframe());
  for (std::size_t k = 1; k < copied.size(); ++k) EXPECT_EQ(copied[k].size, e.kept[k].size) << k;
}

// A start at a recovery point whose leading pictures follow it: they are
// left out as skipped delta frames, or kept as dropped frames with -l.
TEST(H264Clip, LaterRecoveryPointLeavesOutItsLeadingPictures) {
  const std::string clip = openGopClip();
  const auto index = readAviIndex(clip);
  const OpenGop gop = h264OpenGop(clip, index);
  // The first keyframe followed by leading pictures, and its place among
  // the keyframes.
  std::size_t start = 0;
  int ordinal = 0;
  std::size_t leading = 0;
  for (std::size_t i = 0; i < index.size() && leading == 0; ++i) {
    if (index[i].tag != "00dc" || !index[i].keyframe()) continue;
    ++ordinal;
    start = i;
    for (std::size_t k = i + 1; k < index.size() && gop.leading.count(index[k].tagOffset) != 0; ++k) ++leading;
  }
  ASSERT_GT(leading, 0u) << "x264 put B-pictures before some open-GOP keyframe";
  ASSERT_GT(ordinal, 1);
  // Its index cut off, and the chunks after that keyframe's group.
  Damaged d{readFileBytes(clip), {}};
  truncateTo(d.bytes, index[start].tagOffset + (d.bytes.size() - index[start].tagOffset) / 2);
  const std::vector<IndexedChunk> fromStart(index.begin() + static_cast<std::ptrdiff_t>(start), index.end());
  const Expected e = expectedPreview(fromStart, d, gop);
  ASSERT_GT(e.kept.size(), leading + 10);

  for (const bool timeline : {false, true}) {
    SCOPED_TRACE(timeline ? "-l" : "no -l");
    std::vector<std::string> args = {"-k", std::to_string(ordinal)};
    if (timeline) args.push_back("-l");
    const Preview p = preview("h264-leading", d, args);
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    std::size_t keyframes = 0;
    for (const IndexedChunk& c : e.kept) keyframes += c.keyframe() ? 1 : 0;
    const std::size_t deltas = e.kept.size() - keyframes;
    EXPECT_TRUE(contains(p.run.output, std::to_string(e.kept.size()) + "/" + std::to_string(leading) +
                                           " frames written/skipped (" + std::to_string(keyframes) + "/0 key, " +
                                           std::to_string(deltas) + "/" +
                                           std::to_string(leading) + " delta, 0/0 audio)"))
        << p.run.output;
    const DecodeReport decoded = decodeWithFfmpeg(p.path);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.videoFrames, picturesIn(e));
    expectPicturesOfClip(p.path, clip);
    const auto copied = readAviIndex(p.path);
    if (timeline) {
      // Each in its place, as an empty chunk; the chunk the cut went
      // through is one more.
      ASSERT_GE(copied.size(), e.kept.size() + leading);
      for (std::size_t k = 1; k <= leading; ++k) EXPECT_EQ(copied[k].size, 0u) << k;
      EXPECT_GT(copied[leading + 1].size, 0u);
      std::size_t empty = 0;
      for (const IndexedChunk& c : copied) empty += c.size == 0 ? 1 : 0;
      EXPECT_EQ(empty, copied.size() - e.kept.size());
      EXPECT_TRUE(contains(p.run.output, std::to_string(empty) + " frames kept as dropped frames.\n")) << p.run.output;
    } else {
      expectKept(p, d, e);
    }
    ::unlink(p.path.c_str());
  }
}

namespace {

// The B-frames clip as an MP4 holds it, copied into AVI under the AVC1 tag:
// units behind four-byte lengths, the SPS and PPS only in the avcC record
// after the video format's BITMAPINFOHEADER.
std::string avc1Clip() {
  const std::string mp4 =
      cachedClip("x264-b-640x360.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=6 -c:v libx264 -preset "
                                       "veryfast -crf 26 -g 25 -bf 3 -pix_fmt yuv420p -f mp4");
  return cachedClip("avc1-b-640x360.avi", "-i " + shellQuote(mp4) + " -c copy -tag:v avc1");
}

const char kAvc1HeaderLine[] = "The file's header names codec avc1, so the h264 codec is used instead.\n";
const char kStatedSetsLine[] =
    "The first keyframe lacks its parameter sets: those the header states are put in front of it.\n";

}  // namespace

// The preview is Annex B with the header's SPS and PPS in front of its
// first keyframe: the H264 fourcc and no extradata, as players take it.
TEST(H264Clip, Avc1LengthPrefixedUnitsPlayAsAnnexB) {
  struct Avc1Case {
    const char* name;
    std::function<void(Damaged&)> damage;
    std::vector<std::string> args;
    std::size_t startKeyframe;  // from 1
    std::vector<std::string> lines;  // printed too, in this order
  };
  const Avc1Case cases[] = {
      {"intact", [](Damaged&) {}, {}, 1, {}},
      {"cut", cut, {}, 1, {}},
      // The sheet's first tile is the preview's first keyframe, sets in front.
      {"cut, from the second keyframe, with a sheet", cut, {"-k", "2", "-t"}, 2, {}},
      // The avcC's SPS states the size, and the keyframe decodes at it.
      {"cut, forced detection", cut, {"-f"}, 1,
       {"Keyframe #1 states a resolution of 640 x 360.\n", "Resolution detected: 640 x 360\n"}},
  };
  const std::string clip = avc1Clip();
  const auto index = readAviIndex(clip);
  std::vector<std::size_t> keyframes;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (index[i].tag == "00dc" && index[i].keyframe()) keyframes.push_back(i);
  }
  ASSERT_GE(keyframes.size(), 3u);
  for (const Avc1Case& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d{readFileBytes(clip), {}};
    c.damage(d);
    const auto first = index.begin() + static_cast<std::ptrdiff_t>(keyframes[c.startKeyframe - 1]);
    Expected e = expectedPreview(std::vector<IndexedChunk>(first, index.end()), d);
    // In the whole file the index tag follows the last chunk, which is kept.
    if (d.bytes.size() == readFileBytes(clip).size()) e.kept.push_back(index.back());
    const Preview p = preview("avc1-case", d, c.args);
    ASSERT_EQ(p.run.status, 0) << p.run.output;
    expectLinesInOrder(p.run, {kAvc1HeaderLine, kH264Line, kStatedSetsLine});
    expectLinesInOrder(p.run, c.lines);
    if (std::find(c.args.begin(), c.args.end(), "-t") != c.args.end()) {
      EXPECT_TRUE(contains(p.run.output, "Contact sheet of " + std::to_string(sheetPictures(e.kept)) +
                                             " pictures written to " + scratchPath("avc1-case-preview.png") + ".\n"))
          << p.run.output;
    }
    EXPECT_EQ(probeStreamField(p.path, "v:0", "width") + "x" + probeStreamField(p.path, "v:0", "height"), "640x360");
    expectPlays(p, e, clip);

    // Four-byte lengths become start codes of the same size; the first
    // keyframe has the SPS and PPS in front.
    const auto copied = readAviIndex(p.path);
    const Bytes out = readFileBytes(p.path);
    ASSERT_EQ(copied.size(), e.kept.size());
    ASSERT_GT(copied[0].size, e.kept[0].size);
    const std::size_t firstData = copied[0].tagOffset + 8;
    const std::size_t setsBytes = copied[0].size - e.kept[0].size;
    EXPECT_EQ(Bytes(out.begin() + firstData, out.begin() + firstData + 5), (Bytes{0, 0, 0, 1, 0x67}));
    EXPECT_EQ(Bytes(out.begin() + firstData + setsBytes, out.begin() + firstData + setsBytes + 4),
              (Bytes{0, 0, 0, 1}));
    for (std::size_t k = 1; k < copied.size(); ++k) EXPECT_EQ(copied[k].size, e.kept[k].size) << k;
    ::unlink(p.path.c_str());
  }
}

// Without the header the chunks carry no SPS: nothing states the size, and
// the run asks for it. Given with -h and -v, no parameter sets are known to
// put in front of the keyframes, which then decode as nothing: the run says
// so and writes no preview.
TEST(H264Clip, HeadlessAvc1HasNoStatedSize) {
  Damaged d{readFileBytes(avc1Clip()), {}};
  cut(d);
  zeroHead(d, d.bytes.size() / 4);
  const Preview asked = preview("avc1-headless", d, {"-c", "h264"});
  EXPECT_NE(asked.run.status, 0);
  expectLinesInOrder(asked.run, {"No keyframe from the start keyframe on carries a sequence parameter set, which "
                                 "would state the resolution.\n",
                                 "Please give the resolution with -h and -v.\n"});
  EXPECT_NE(::access(asked.path.c_str(), F_OK), 0) << "no preview";

  const Preview given = preview("avc1-headless", d, {"-c", "h264", "-h", "640", "-v", "360"});
  EXPECT_EQ(given.run.status, 1) << given.run.output;
  expectLinesInOrder(given.run, {"The first keyframe lacks its parameter sets, and no chunk before it holds them.\n",
                                 "The keyframes do not decode as h264 at 640 x 360; the file may be in another "
                                 "codec.\n"});
  EXPECT_NE(::access(given.path.c_str(), F_OK), 0) << "no preview";
}
