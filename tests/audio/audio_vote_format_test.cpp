// SPDX-License-Identifier: GPL-2.0-or-later
// What the audio vote makes of chunk payloads: which format, described how,
// and the chance sync words of one format inside another.
#include "audio/audio_vote.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/vote.h"
#include "support/ac3_streams.h"
#include "support/chunk_fixture.h"

namespace {

using Chunks = std::vector<Bytes>;

// A stream cut into chunks of `chunkBytes`.
Chunks chunksOf(const Bytes& frames, std::size_t chunkBytes) { return splitFrames(frames, chunkBytes); }

Bytes mpegFrames(std::uint32_t count, std::uint32_t frameBytes, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  Bytes frames;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes frame(frameBytes, 0x80);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = b3;
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  return frames;
}

// 128 kbit/s (417 bytes) and 192 kbit/s (626 bytes) frames at 44100 Hz by
// turns, each in a chunk of its own.
Chunks variableMp3() {
  Chunks chunks;
  for (int i = 0; i < 20; ++i) chunks.push_back(i % 3 == 2 ? mp3Frames(1, 626, 0xB0) : mp3Frames(1, 417, 0x90));
  return chunks;
}

// Silent AC-3 frames (no chance MPEG sync of their own), each with an MPEG
// audio header planted past the bytes its first CRC covers.
Chunks ac3WithMp3Headers() {
  Chunks chunks = splitFrames(ac3Stream(48000, 192, 2, true), 768);
  for (Bytes& chunk : chunks) {
    const Bytes header = mp3Payload(4);
    std::copy(header.begin(), header.end(), chunk.begin() + 500);
  }
  return chunks;
}

// MP3 frames with an AC-3 sync frame header planted in each.
Chunks mp3WithAc3Headers() {
  Chunks chunks = chunksOf(mp3Frames(30), 417);
  const Bytes ac3 = ac3Stream(48000, 192, 2, true);
  for (Bytes& chunk : chunks) std::copy(ac3.begin(), ac3.begin() + 16, chunk.begin() + 100);
  return chunks;
}

AudioFormat voteOn(const Chunks& chunks, std::size_t unsoundEvery = 0) {
  AudioVote vote;
  for (std::size_t i = 0; i < chunks.size() && !vote.finished(); ++i) {
    const bool unsound = unsoundEvery != 0 && i % unsoundEvery == unsoundEvery - 1;
    vote.examine(unsound ? nullptr : chunks[i].data(), static_cast<std::uint32_t>(chunks[i].size()));
  }
  return vote.format();
}

struct FormatCase {
  const char* what;
  std::function<Chunks()> chunks;
  std::size_t unsoundEvery;
  // What the preview says; name "" for no format found.
  std::string name;
  std::uint16_t formatTag, channels;
  std::uint32_t sampleRate, bytesPerSecond;
  std::uint16_t blockAlign;
  std::uint32_t scale, rate;
  std::int32_t reportedBitrate;
  std::size_t extraBytes;
  std::uint32_t sampleSize = 0;  // 1 for a stream told by its bytes
};

const FormatCase kFormatCases[] = {
    {"CBR MP3, three frames a chunk", [] { return chunksOf(mp3Frames(30), 3 * 417); }, 0, "mp3", 0x55, 2, 44100,
     16000, 1, 1, 16000, 131072, 12},
    {"VBR MP3", variableMp3, 0, "mp3", 0x55, 2, 44100, 16000, 1152, 1152, 44100, 131072, 12},
    {"MPEG-2 Layer III, mono 22050 Hz", [] { return chunksOf(mpegFrames(30, 208, 0xF3, 0x80, 0xC4), 208); }, 0,
     "mp3", 0x55, 1, 22050, 8000, 1, 1, 8000, 65536, 12},
    {"MP2", [] { return chunksOf(mpegFrames(30, 576, 0xFD, 0xA4, 0x04), 576); }, 0, "mp2", 0x50, 2, 48000, 24000,
     576, 1152, 48000, 192000, 22},
    {"AC-3 stereo", [] { return splitFrames(ac3Stream(48000, 448, 2), 1792); }, 0, "ac3", 0x2000, 2, 48000, 56000,
     1792, 1536, 48000, 448000, 0},
    {"AC-3 5.1, two frames a chunk", [] { return splitFrames(ac3Stream(48000, 448, 6), 2 * 1792); }, 0, "ac3",
     0x2000, 6, 48000, 56000, 1792, 1536, 48000, 448000, 0},
    {"AC-3 whose chunks pass the MP3 probe", ac3WithMp3Headers, 0, "ac3", 0x2000, 2, 48000, 24000, 768, 1536, 48000,
     192000, 0},
    {"MP3 with AC-3 headers inside", mp3WithAc3Headers, 0, "mp3", 0x55, 2, 44100, 16000, 1, 1, 16000, 131072, 12},
    // Frames laid across chunks: told by their bytes, as their writer did.
    {"AC-3 across chunks of 1001 bytes", [] { return splitFrames(ac3Stream(48000, 192, 2, true), 1001); }, 0,
     "ac3", 0x2000, 2, 48000, 24000, 1, 1, 24000, 192000, 0, 1},
    {"CBR MP3 across chunks of 1000 bytes", [] { return chunksOf(mp3Frames(40), 1000); }, 0, "mp3", 0x55, 2, 44100,
     16000, 1, 1, 16000, 131072, 12, 1},
    {"MP2 across chunks of 1000 bytes", [] { return chunksOf(mpegFrames(40, 576, 0xFD, 0xA4, 0x04), 1000); }, 0,
     "mp2", 0x50, 2, 48000, 24000, 1, 1, 24000, 192000, 22, 1},
    // Where nothing chains, three agreeing headers name the stream.
    {"MP3 headers that agree but do not chain", [] { return Chunks(30, mp3Payload(100)); }, 0, "mp3", 0x55, 2, 44100,
     16000, 1, 1, 16000, 131072, 12},
    {"frames broken by a damaged chunk every fourth", [] { return chunksOf(mp3Frames(30), 2 * 417); }, 4, "mp3", 0x55,
     2, 44100, 16000, 1, 1, 16000, 131072, 12},
    {"MP2 headers that agree but do not chain", [] { return Chunks(30, mpegFrames(1, 100, 0xFD, 0xA4, 0x04)); }, 0,
     "mp2", 0x50, 2, 48000, 24000, 576, 1152, 48000, 192000, 22},
    {"no headers that agree", [] { return Chunks(30, payload(100, 0x80)); }, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

TEST(AudioVoteFormat, FindsTheFormatTheFramesChainIn) {
  for (const auto& c : kFormatCases) {
    const AudioFormat format = voteOn(c.chunks(), c.unsoundEvery);
    EXPECT_EQ(format.name, c.name) << c.what;
    if (c.name.empty()) {
      EXPECT_FALSE(format.present()) << c.what;
      continue;
    }
    EXPECT_EQ(format.formatTag, c.formatTag) << c.what;
    EXPECT_EQ(format.channels, c.channels) << c.what;
    EXPECT_EQ(format.sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ(format.bytesPerSecond, c.bytesPerSecond) << c.what;
    EXPECT_EQ(format.blockAlign, c.blockAlign) << c.what;
    EXPECT_EQ(format.scale, c.scale) << c.what;
    EXPECT_EQ(format.rate, c.rate) << c.what;
    EXPECT_EQ(format.sampleSize, c.sampleSize) << c.what;
    EXPECT_EQ(format.reportedBitrate, c.reportedBitrate) << c.what;
    EXPECT_EQ(format.extra.size(), c.extraBytes) << c.what;
  }
}

// Variable-bitrate MP3 two frames a chunk: a player would count each chunk
// as one frame, so the stream is told by its bytes at its average rate.
TEST(AudioVoteFormat, VariableMp3SeveralFramesAChunkIsToldByItsBytes) {
  Chunks chunks;
  const Chunks single = variableMp3();
  for (std::size_t i = 0; i + 1 < single.size(); i += 2) {
    Bytes pair = single[i];
    pair.insert(pair.end(), single[i + 1].begin(), single[i + 1].end());
    chunks.push_back(pair);
  }
  const AudioFormat format = voteOn(chunks);
  ASSERT_EQ(format.name, "mp3");
  EXPECT_EQ(format.scale, 1u);
  EXPECT_EQ(format.sampleSize, 1u);
  EXPECT_EQ(format.blockAlign, 1u);
  EXPECT_EQ(format.rate, format.bytesPerSecond);
  EXPECT_GT(format.bytesPerSecond, 16000u) << "above the 128 kbit/s frames'";
  EXPECT_LT(format.bytesPerSecond, 24000u) << "below the 192 kbit/s frames'";
}

// The planted headers really do fool the probe on its own: three chunks
// agree on 128 kbit/s at 44100 Hz.
TEST(AudioVoteFormat, Ac3DataPassesTheMp3ProbeAlone) {
  Mp3FrameHeader probe;
  std::vector<std::pair<std::int32_t, std::int32_t>> results;
  for (const Bytes& chunk : ac3WithMp3Headers()) {
    if (probe.probe(chunk.data(), static_cast<std::uint32_t>(chunk.size()))) {
      results.emplace_back(probe.bitrate(), probe.sampleRate());
    }
    if (results.size() == 3) break;
  }
  const auto* agreed = findAgreement(results);
  ASSERT_NE(agreed, nullptr);
  EXPECT_EQ(*agreed, std::make_pair(131072, 44100));
}
