// FFmpeg as the judge: previews written from the chunks of a real clip must
// open with the right streams and decode without error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/mp3_wave_format.h"
#include "common/fourcc.h"
#include "support/clips.h"
#include "writer/avi_writer.h"
#include "writer/writer_output.h"

namespace {

struct Written {
  int videoFrames = 0;
  int videoChunks = 0;
  int audioChunks = 0;
};

// Copies the clip's chunks from its first keyframe up to (not including) its
// third, as the run would keep them from an undamaged source.
Written writePreview(const std::string& clip, WriterOutput& out, bool withAudio) {
  const Bytes source = readFileBytes(clip);
  const std::vector<IndexedChunk> chunks = readAviIndex(clip);
  AviWriter writer(out.handles);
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

}  // namespace
