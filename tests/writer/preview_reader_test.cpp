// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a finished preview back: its frames and keyframes through the
// index, and files whose index cannot be trusted.
#include "writer/preview_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "support/chunk_fixture.h"
#include "writer/writer_output.h"

namespace {

// Every video frame's payload as a walk through the index gives it.
std::vector<Bytes> walkedFrames(const PreviewReader& reader) {
  std::vector<Bytes> frames;
  PreviewReader::FrameWalk walk(reader);
  std::size_t position = 0;
  bool keyframe = false;
  PreviewChunk chunk;
  // Audio chunks take no position, so the positions must run 0, 1, 2 and so on with no gap. A
  // failed read is only noted and its payload still pushed, so one bad frame doesn't shift the
  // positions checked after it.
  while (walk.next(position, keyframe, chunk)) {
    EXPECT_EQ(position, frames.size());
    Bytes payload;
    EXPECT_TRUE(reader.read(chunk, payload)) << position;
    frames.push_back(payload);
  }
  // A false from next() ends the loop but doesn't say why; the empty fault shows that the walk ran
  // out of frames and was not cut short.
  EXPECT_EQ(walk.fault(), "");
  return frames;
}

}  // namespace

// The video frames are keyframe, delta, keyframe, delta, keyframe, so keyframes 0, 1 and 2 are
// frames 0, 2 and 4; the calls below use both ways of counting.
TEST(PreviewReader, FindsTheKeyframesInOrder) {
  const Bytes first = payload(100, 1);
  // RIFF pads a chunk of odd length to an even one. Comparing 33 and 7 bytes exactly shows that
  // the pad byte is not read as payload.
  const Bytes odd = payload(33, 2);
  const Bytes last = payload(7, 3);
  const std::string path = writeFinishedPreview("read-back.avi", {{ChunkKind::Keyframe, first},
                                                                  {ChunkKind::DeltaFrame, payload(50, 9)},
                                                                  {ChunkKind::Audio, payload(40, 9)},
                                                                  {ChunkKind::Keyframe, odd},
                                                                  {ChunkKind::DeltaFrame, payload(51, 9)},
                                                                  {ChunkKind::Keyframe, last}});
  const PreviewReader reader(path);
  ASSERT_TRUE(reader.ok()) << reader.failure();
  ASSERT_EQ(reader.keyframeCount(), 3u);
  const Bytes* expected[] = {&first, &odd, &last};
  const std::vector<PreviewChunk> all = reader.keyframesAt({0, 1, 2});
  // Must stop the test here on a mismatch, as the loop indexes all[k] up to 2.
  ASSERT_EQ(all.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(reader.read(all[k], got));
    EXPECT_EQ(got, *expected[k]) << k;
  }
  // Some of them, a position twice, one past the last.
  const std::vector<PreviewChunk> some = reader.keyframesAt({1, 2, 2, 3});
  // Position 3 is dropped without an entry, while the repeated 2 gives two: four positions asked
  // for, three chunks back.
  ASSERT_EQ(some.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(reader.read(some[k], got));
    EXPECT_EQ(got, *expected[k == 0 ? 1 : 2]) << k;
  }
  // Every video frame counts, not the audio chunk between them.
  EXPECT_EQ(reader.frameCount(), 5u);
  EXPECT_EQ(reader.firstKeyframe(), 0u);
  // Takes frame positions and gives frame positions. A keyframe counts as its own: frame 1 goes
  // back to 0, frame 3 to 2, and frame 4 stays 4.
  EXPECT_EQ(reader.keyframesBefore({0, 1, 3, 4}), (std::vector<std::size_t>{0, 0, 2, 4}));
  // The delta frames are made again here, not kept, which relies on payload() giving the same
  // bytes for the same arguments.
  const Bytes expectedFrames[] = {first, payload(50, 9), odd, payload(51, 9), last};
  EXPECT_EQ(walkedFrames(reader), (std::vector<Bytes>(std::begin(expectedFrames), std::end(expectedFrames))));
}

// Past the first segment the keyframes come from each "RIFF AVIX"
// segment's own video index.
TEST(PreviewReader, FindsTheKeyframesOfEverySegment) {
  // Segments of this many bytes hold the header and one chunk, then three
  // chunks each.
  constexpr std::uint64_t kSmallSegments = 9400;
  std::vector<std::pair<ChunkKind, Bytes>> chunks;
  std::vector<Bytes> keyframes;
  const ChunkKind kinds[] = {ChunkKind::Keyframe, ChunkKind::DeltaFrame, ChunkKind::Keyframe, ChunkKind::DeltaFrame,
                             ChunkKind::Keyframe, ChunkKind::DeltaFrame, ChunkKind::Keyframe};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    // Both arguments change with i, so no two chunks are alike and one read in another's place is
    // noticed.
    chunks.emplace_back(kinds[i], payload(3000 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i + 1)));
    if (kinds[i] == ChunkKind::Keyframe) keyframes.push_back(chunks.back().second);
  }
  const std::string path = writeFinishedPreview("segments.avi", chunks, kSmallSegments);
  const PreviewReader reader(path);
  ASSERT_TRUE(reader.ok()) << reader.failure();
  ASSERT_EQ(reader.keyframeCount(), keyframes.size());
  // With one chunk in the first segment and three in each later one, the seven chunks fill three
  // segments. Keyframes 1, 2 and 3 are chunks 2, 4 and 6, the first of them in the second segment
  // and the others in the third.
  const std::vector<PreviewChunk> all = reader.keyframesAt({0, 1, 2, 3});
  ASSERT_EQ(all.size(), keyframes.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(reader.read(all[k], got));
    EXPECT_EQ(got, keyframes[k]) << k;
    if (k > 0) {
      EXPECT_GT(all[k].offset, kSmallSegments) << k << " lies past the first segment";
    }
  }
  // Delta frames of the later segments are frames too, read whole.
  EXPECT_EQ(reader.frameCount(), std::size(kinds));
  // Frame 1 opens the second segment, yet its keyframe is frame 0 in the first, so the search has
  // to cross the border between segments.
  EXPECT_EQ(reader.keyframesBefore({1, 2, 5, 6}), (std::vector<std::size_t>{0, 2, 4, 6}));
  std::vector<Bytes> frames;
  for (const auto& [kind, bytes] : chunks) frames.push_back(bytes);
  EXPECT_EQ(walkedFrames(reader), frames);
  // A segment that is not where the sizes say: the preview is not trusted.
  Bytes broken = readFileBytes(path);
  // The size at byte 4 of a RIFF file leaves out the tag and the size field themselves, hence the
  // 8. The next segment's form type lies another 8 bytes on.
  const std::size_t second = 8 + le32(broken, 4);
  ASSERT_EQ(tagAt(broken, second + 8), "AVIX");
  broken[second + 8] = 'X';
  EXPECT_FALSE(PreviewReader(saveScratch("broken-segment.avi", broken)).ok());
}

TEST(PreviewReader, RefusesAnIndexItCannotTrust) {
  const std::string good = writeFinishedPreview(
      "to-break.avi", {{ChunkKind::Keyframe, payload(100, 1)}, {ChunkKind::Keyframe, payload(100, 2)}});
  const Bytes bytes = readFileBytes(good);
  // The idx1 chunk ends the file: an 8-byte header and two entries of 16 bytes, 40 in all. That is
  // why cutting 40 bytes removes it whole. In an entry the length is the last field, at byte 12,
  // so index + 8 + 16 + 12 is the second entry's length.
  const std::size_t index = bytes.size() - 8 - 2 * 16;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"missing", [](Bytes& b) { b.resize(b.size() - 40); }},
      {"too short for a header", [](Bytes& b) { b.resize(1000); }},
      {"cut index", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"no idx1 tag", [index](Bytes& b) { b[index] = 'X'; }},
      {"entry past the movie data", [index](Bytes& b) { putLe32(b, index + 8 + 16 + 12, 5000); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so only its own damage can be the cause of the refusal.
    Bytes damaged = bytes;
    c.damage(damaged);
    const PreviewReader reader(saveScratch("broken.avi", damaged));
    EXPECT_FALSE(reader.ok()) << c.name;
    EXPECT_FALSE(reader.failure().empty()) << c.name;
    // Refusal is all or nothing: even where only the second entry is bad, the intact first one is
    // not offered.
    EXPECT_EQ(reader.keyframeCount(), 0u) << c.name;
    EXPECT_EQ(reader.frameCount(), 0u) << c.name;
    EXPECT_TRUE(reader.keyframesAt({0}).empty()) << c.name;
  }
  // A file that does not exist is reported through ok() as well, so callers need only that one
  // check.
  EXPECT_FALSE(PreviewReader(scratchPath("no-such-preview.avi")).ok());
}
