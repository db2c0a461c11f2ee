// MP3 audio found in real damaged clips and kept in the preview.
#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

struct AudioRun {
  CommandResult run;
  std::string preview;
};

AudioRun previewWithAudio(const std::string& name, const Bytes& damaged, std::vector<std::string> extra = {}) {
  AudioRun r;
  const std::string in = saveScratch(name + ".avi", damaged);
  r.preview = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, r.preview, "-a"};
  args.insert(args.end(), extra.begin(), extra.end());
  r.run = runKinotrail(args);
  return r;
}

void expectBothStreamsPlay(const AudioRun& r, const std::string& sampleRate, std::uint32_t byteRate) {
  const Bytes out = readFileBytes(r.preview);
  ASSERT_GT(out.size(), 6156u);
  EXPECT_EQ(le32(out, 2336), byteRate) << "audio stream header rate";
  EXPECT_EQ(le32(out, 2380), static_cast<std::uint32_t>(std::stoul(sampleRate))) << "nSamplesPerSec";
  EXPECT_EQ(le32(out, 2384), byteRate) << "nAvgBytesPerSec";
  EXPECT_EQ(probeStreamField(r.preview, "a:0", "codec_name"), "mp3");
  EXPECT_EQ(probeStreamField(r.preview, "a:0", "sample_rate"), sampleRate);
  EXPECT_EQ(probeStreamField(r.preview, "v:0", "codec_name"), "msmpeg4v3");
  const CommandResult decoded =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(r.preview) + " -map 0:v -map 0:a -f null -");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");
  // Audio chunks are in the index and the audio decodes to real samples.
  int audioChunks = 0;
  for (const auto& c : readAviIndex(r.preview)) audioChunks += c.tag == "01wb" ? 1 : 0;
  EXPECT_GT(audioChunks, 10);
}

}  // namespace

TEST(AudioClip, CutDownloadKeepsItsSound) {
  Bytes bytes = readFileBytes(div3Mp3Clip());
  truncateTo(bytes, bytes.size() * 60 / 100);
  const AudioRun r = previewWithAudio("audio-cut", bytes);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("Audio stream detected: Codec mp3, bitrate 131072, samplerate 44100.\n\n"),
            std::string::npos)
      << r.run.output;
  expectBothStreamsPlay(r, "44100", 16000);
}

TEST(AudioClip, OtherBitrateAndRateAreDetectedAsTheyAre) {
  const std::string clip = cachedClip("div3-mp3-192k-48k.avi",
                                      "-f lavfi -i testsrc2=size=352x288:rate=25:duration=6 "
                                      "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=6 "
                                      "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3 -c:a libmp3lame -b:a 192k -ac 2");
  Bytes bytes = readFileBytes(clip);
  truncateTo(bytes, bytes.size() * 70 / 100);
  const AudioRun r = previewWithAudio("audio-192k", bytes);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("Audio stream detected: Codec mp3, bitrate 196608, samplerate 48000.\n\n"),
            std::string::npos)
      << r.run.output;
  expectBothStreamsPlay(r, "48000", 24000);
}

TEST(AudioClip, ZeroHeadedDownloadGetsSizeAndSoundDetected) {
  Bytes bytes = readFileBytes(div3Mp3Clip());
  truncateTo(bytes, bytes.size() * 60 / 100);
  zeroRange(bytes, 0, 256 * 1024);
  const AudioRun r = previewWithAudio("audio-zero-head", bytes);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("Resolution detected: 512 x 384\n"), std::string::npos) << r.run.output;
  EXPECT_NE(r.run.output.find("Audio stream detected: Codec mp3, bitrate 131072, samplerate 44100.\n\n"),
            std::string::npos);
  EXPECT_EQ(probeStreamField(r.preview, "v:0", "width"), "512");
  EXPECT_EQ(probeStreamField(r.preview, "v:0", "height"), "384");
  expectBothStreamsPlay(r, "44100", 16000);
}

TEST(AudioClip, NoAudioInTheFile) {
  const std::string clip = cachedClip("div3-silent.avi",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                      "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3");
  Bytes bytes = readFileBytes(clip);
  truncateTo(bytes, bytes.size() * 80 / 100);
  const AudioRun r = previewWithAudio("audio-none", bytes);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("No audio found in this file.\nAudio stream not detected.\n\n"), std::string::npos)
      << r.run.output;
  EXPECT_EQ(probeStreamField(r.preview, "a", "codec_name"), "");
  EXPECT_EQ(decodeWithFfmpeg(r.preview).errors, "");
}
