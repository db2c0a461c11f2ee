// SPDX-License-Identifier: GPL-2.0-or-later
// Raw AAC frames told apart by trial decoding, as an AVI's chunks and an
// MP4's media data hold them: the frames of a run laid end to end, and the
// configurations that tile a stream's chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/raw_aac_frames.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// The audio chunks of an AVI that ffmpeg wrote (one frame each).
std::vector<Bytes> audioChunks(const std::string& clip, std::size_t count) {
  const Bytes bytes = readFileBytes(clip);
  std::vector<Bytes> chunks;
  for (const IndexedChunk& chunk : readAviIndex(clip)) {
    if (chunk.tag != "01wb" || chunk.size == 0) continue;
    const auto* payload = bytes.data() + chunk.tagOffset + 8;
    chunks.emplace_back(payload, payload + chunk.size);
    if (chunks.size() == count) break;
  }
  return chunks;
}

std::string aacClip(const std::string& name, const std::string& audio) {
  return cachedClip("raw-aac-" + name + ".avi",
                    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
                    "sine=frequency=330:sample_rate=48000:duration=2 -c:v mjpeg " +
                        audio);
}

}  // namespace

TEST(RawAacFrames, RunOfFramesSplitsWhereEachEnds) {
  const std::vector<Bytes> frames = audioChunks(aacClip("stereo-48k", "-c:a aac -b:a 128k -ac 2"), 6);
  ASSERT_EQ(frames.size(), 6u);
  Bytes run;
  std::vector<std::uint32_t> lengths;
  // The first frames of a stream are its quietest: from the third on.
  for (std::size_t i = 2; i < frames.size(); ++i) {
    run.insert(run.end(), frames[i].begin(), frames[i].end());
    lengths.push_back(static_cast<std::uint32_t>(frames[i].size()));
  }
  EXPECT_EQ(rawAacFrameLengths(run.data(), run.size(), AacConfig{kAacObjectLc, 48000, 2}, 16), lengths);
  // At most as many as asked for.
  EXPECT_EQ(rawAacFrameLengths(run.data(), run.size(), AacConfig{kAacObjectLc, 48000, 2}, 2).size(), 2u);
  // Noise after the frames ends the walk there.
  Bytes noisy = run;
  for (int i = 0; i < 200; ++i) noisy.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  EXPECT_EQ(rawAacFrameLengths(noisy.data(), noisy.size(), AacConfig{kAacObjectLc, 48000, 2}, 16).size(),
            lengths.size());
}

TEST(RawAacFrames, ConfigurationsThatTileTheChunks) {
  struct Case {
    std::string name;
    std::string audio;
    std::vector<std::uint16_t> channels;  // of the configurations that tile
  };
  const Case cases[] = {
      // Each rate: a simple sound uses few bands, which every rate has.
      {"stereo-48k", "-c:a aac -b:a 128k -ac 2", {2, 2, 2}},
      // A mono stream decodes under a stereo configuration too.
      {"mono-48k", "-c:a aac -b:a 64k -ac 1", {1, 1, 1, 2, 2, 2}},
      {"mp3", "-c:a libmp3lame -b:a 128k", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TilingAacConfig> tiling = tilingAacConfigs(audioChunks(aacClip(c.name, c.audio), 8), usualAacConfigs());
    std::vector<std::uint16_t> channels;
    for (const TilingAacConfig& found : tiling) {
      channels.push_back(found.config.channels);
      EXPECT_DOUBLE_EQ(found.framesPerRun, 1.0);
    }
    EXPECT_EQ(channels, c.channels);
  }
}
