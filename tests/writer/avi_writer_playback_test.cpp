// SPDX-License-Identifier: GPL-2.0-or-later
// FFmpeg as the judge: previews written from the chunks of a real clip must
// open with the right streams and decode without error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/mp3_wave_format.h"
#include "common/fourcc.h"
#include "support/clips.h"
#include "support/test_bytes.h"
#include "writer/avi_writer.h"
#include "writer/writer_output.h"

namespace {

struct Written {
  int videoFrames = 0;
  int videoChunks = 0;
  int audioChunks = 0;
  std::uint32_t segments = 0;
};

// Copies the clip's chunks from its first keyframe up to (not including) its
// third, as the run would keep them from an undamaged source.
Written writePreview(const std::string& clip, WriterOutput& out, bool withAudio,
                     std::uint64_t segmentLimit = kSegmentLimit) {
  const Bytes source = readFileBytes(clip);
  const std::vector<IndexedChunk> chunks = readAviIndex(clip);
  AviWriter writer(out.fd, segmentLimit);
  writer.setCodec(makeFourcc("div3"));
  writer.setFrameSize(512, 384);
  writer.setFrameRate(25);
  writer.setAudioFormat(withAudio ? mp3WaveFormat(131072, 44100) : AudioFormat{});
  EXPECT_TRUE(writer.writeHeader());

  Written written;
  int keyframes = 0;
  for (const IndexedChunk& chunk : chunks) {
    const bool video = chunk.tag == "00dc" || chunk.tag == "00db";
    if (video && chunk.keyframe() && ++keyframes == 3) break;
    if (keyframes == 0) continue;
    const std::uint8_t* payload = source.data() + chunk.tagOffset + 8;
    if (video) {
      EXPECT_TRUE(writer.appendChunk(payload, chunk.size, chunk.keyframe() ? ChunkKind::Keyframe : ChunkKind::DeltaFrame));
      // The clip holds an empty video chunk, which decodes to no picture.
      if (chunk.size > 0) ++written.videoFrames;
      ++written.videoChunks;
    } else if (chunk.tag == "01wb" && withAudio) {
      EXPECT_TRUE(writer.appendChunk(payload, chunk.size, ChunkKind::Audio));
      ++written.audioChunks;
    }
  }
  EXPECT_TRUE(writer.finish()) << writer.failure();
  written.segments = writer.segments();
  return written;
}

std::string formatField(const std::string& path, const std::string& field) {
  const CommandResult probed = runCommand("ffprobe -v error -show_entries format=" + field +
                                          " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(path));
  return probed.status == 0 ? probed.output.substr(0, probed.output.find('\n')) : "ffprobe failed: " + probed.output;
}

TEST(AviWriterPlayback, PreviewOpensAndDecodesWithAndWithoutAudio) {
  const std::string clip = div3Mp3Clip();
  for (const bool withAudio : {false, true}) {
    SCOPED_TRACE(withAudio ? "with audio" : "without audio");
    WriterOutput out(withAudio ? "playback-audio.avi" : "playback-video.avi");
    const Written written = writePreview(clip, out, withAudio);
    ASSERT_GT(written.videoFrames, 25);  // two groups of pictures
    ASSERT_EQ(written.audioChunks > 0, withAudio);

    EXPECT_EQ(formatField(out.path, "nb_streams"), withAudio ? "2" : "1");
    // The stated lengths give the duration: the video chunks at 25 fps, the
    // audio's no more than a frame longer.
    EXPECT_EQ(probeStreamField(out.path, "v:0", "nb_frames"), std::to_string(written.videoChunks));
    const double duration = std::atof(formatField(out.path, "duration").c_str());
    EXPECT_GE(duration, written.videoChunks / 25.0 - 1e-6);
    EXPECT_LT(duration, (written.videoChunks + 1) / 25.0);
    EXPECT_EQ(probeStreamField(out.path, "v:0", "codec_name"), "msmpeg4v3");
    EXPECT_EQ(probeStreamField(out.path, "v:0", "width"), "512");
    EXPECT_EQ(probeStreamField(out.path, "v:0", "height"), "384");
    EXPECT_EQ(probeStreamField(out.path, "v:0", "r_frame_rate"), "25/1");
    if (withAudio) {
      EXPECT_EQ(probeStreamField(out.path, "a:0", "codec_name"), "mp3");
      EXPECT_EQ(probeStreamField(out.path, "a:0", "sample_rate"), "44100");
    }
    const DecodeReport decoded = decodeWithFfmpeg(out.path);
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_EQ(decoded.videoFrames, written.videoFrames);
  }
}

std::string packetCount(const std::string& path, const std::string& stream) {
  const CommandResult probed = runCommand("ffprobe -v error -count_packets -select_streams " + stream +
                                          " -show_entries stream=nb_read_packets -of default=nw=1:nk=1 " +
                                          shellQuote(path));
  return probed.output.substr(0, probed.output.find('\n'));
}

// The same preview in OpenDML segments of 128 KiB, audio included: every
// chunk of both streams is found through the segments' indexes, the whole
// decodes without a word, and a seek near the end lands there.
TEST(AviWriterPlayback, OpenDmlSegmentsWithAudio) {
  const std::string clip = div3Mp3Clip();
  WriterOutput out("playback-segments.avi");
  const Written written = writePreview(clip, out, true, 128 * 1024);
  ASSERT_GT(written.segments, 3u);
  const Bytes file = out.bytes();
  EXPECT_EQ(tagAt(file, 212), "indx");   // the video stream's super index
  EXPECT_EQ(tagAt(file, 2406), "indx");  // the audio stream's
  EXPECT_EQ(littleEndianAt(file, 212 + 12, 4), written.segments);
  EXPECT_EQ(tagAt(file, 8 + littleEndianAt(file, 4, 4) + 8), "AVIX");

  // FFmpeg lists no packet for the clip's empty video chunk.
  EXPECT_EQ(packetCount(out.path, "v:0"), std::to_string(written.videoFrames));
  EXPECT_EQ(packetCount(out.path, "a:0"), std::to_string(written.audioChunks));
  const DecodeReport decoded = decodeWithFfmpeg(out.path);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.videoFrames, written.videoFrames);
  const double duration = std::atof(formatField(out.path, "duration").c_str());
  EXPECT_GE(duration, written.videoChunks / 25.0 - 1e-6);
  EXPECT_LT(duration, (written.videoChunks + 1) / 25.0);
  // A seek lands where it lands in the same preview as one segment: on the
  // second keyframe.
  WriterOutput single("playback-one-segment.avi");
  writePreview(clip, single, true);
  const auto seekTo = [](const std::string& path) {
    return runCommand("ffprobe -v error -read_intervals 1.5%+#1 -select_streams v:0 "
                      "-show_entries packet=pts_time,flags -of csv " + shellQuote(path)).output;
  };
  const std::string landed = seekTo(out.path);
  EXPECT_EQ(landed, seekTo(single.path));
  EXPECT_NE(landed.find(",K"), std::string::npos) << landed;
}

}  // namespace
