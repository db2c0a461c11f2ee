// SPDX-License-Identifier: GPL-2.0-or-later
// MP3 audio found in real damaged clips and kept in the preview.
#include <gtest/gtest.h>

#include <functional>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

// Damages clips with MP3 sound, or with none, and checks the preview that the program makes of
// them with -a. Each row of the case table names a clip, how much of it is kept, how much of its
// start is zeroed, and what the run must print. The test cuts first, zeroes second, saves the
// result and runs the program on it. The preview is then checked in three ways: by header fields
// at fixed offsets, by ffprobe, and by a full decode with ffmpeg.
std::string otherRateClip() {
  return cachedClip("div3-mp3-192k-48k.avi",
                    "-f lavfi -i testsrc2=size=352x288:rate=25:duration=6 "
                    "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=6 "
                    "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3 -c:a libmp3lame -b:a 192k -ac 2");
}

std::string silentClip() {
  return cachedClip("div3-silent.avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                    "-c:v msmpeg4 -vtag div3 -g 25 -q:v 3");
}

// The clip is held as a function, so it is fetched when its test runs and not while the table is
// being initialized.
struct AudioCase {
  std::string name;
  std::function<std::string()> clip;
  std::size_t keptPercent;  // the download is cut to this share of the clip
  std::size_t zeroHead;     // bytes zero-filled at its start
  std::vector<std::string> lines;  // texts the run must print
  // The audio stream the preview must hold ("" for none) and its byte rate.
  std::string sampleRate;
  std::uint32_t byteRate;
  std::string width, height;  // the detected picture size, when detection ran
};

std::ostream& operator<<(std::ostream& out, const AudioCase& c) { return out << c.name; }

// The printed bitrate counts 1024 to the kilobit: 128 * 1024 = 131072. The byte rate in the table
// counts 1000: 128000 / 8 = 16000. This string must stay above the table, because globals in one
// source file are initialized in order and the table copies it.
const std::string kFound128k = "Audio stream detected: Codec mp3, bitrate 131072, samplerate 44100.\n\n";

const AudioCase kAudioCases[] = {
    {"CutDownloadKeepsItsSound", div3Mp3Clip, 60, 0, {kFound128k}, "44100", 16000, "", ""},
    {"OtherBitrateAndRateAreDetectedAsTheyAre", otherRateClip, 70, 0,
     {"Audio stream detected: Codec mp3, bitrate 196608, samplerate 48000.\n\n"}, "48000", 24000, "", ""},
    {"ZeroHeadedDownloadGetsSizeAndSoundDetected", div3Mp3Clip, 60, 256 * 1024,
     {"Resolution detected: 512 x 384\n", kFound128k}, "44100", 16000, "512", "384"},
    {"NoAudioInTheFile", silentClip, 80, 0, {"No audio found in this file.\nAudio stream not detected.\n\n"}, "", 0,
     "", ""},
};

void expectBothStreamsPlay(const std::string& preview, const std::string& sampleRate, std::uint32_t byteRate) {
  const Bytes out = readFileBytes(preview);
  // Stops here on a short file, before the fixed offsets below are read.
  ASSERT_GT(out.size(), 6156u);
  EXPECT_EQ(le32(out, 2336), byteRate) << "audio stream header rate";
  // The two format fields lie 4 and 8 bytes into a WAVEFORMATEX, which puts its start at 2376. The
  // offsets hold only while the preview's header keeps its layout.
  EXPECT_EQ(le32(out, 2380), static_cast<std::uint32_t>(std::stoul(sampleRate))) << "nSamplesPerSec";
  EXPECT_EQ(le32(out, 2384), byteRate) << "nAvgBytesPerSec";
  EXPECT_EQ(probeStreamField(preview, "a:0", "codec_name"), "mp3");
  EXPECT_EQ(probeStreamField(preview, "a:0", "sample_rate"), sampleRate);
  EXPECT_EQ(probeStreamField(preview, "v:0", "codec_name"), "msmpeg4v3");
  // Both streams are mapped by name, so a missing one makes ffmpeg fail. At this log level it
  // prints errors only, so empty output means a clean decode.
  const CommandResult decoded =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(preview) + " -map 0:v -map 0:a -f null -");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");
  // Audio chunks are in the index and the audio decodes to real samples.
  int audioChunks = 0;
  // Counts index entries for sound chunks of stream 01. More than ten rules out a preview with an
  // audio header but hardly any sound.
  for (const auto& c : readAviIndex(preview)) audioChunks += c.tag == "01wb" ? 1 : 0;
  EXPECT_GT(audioChunks, 10);
}

class AudioClip : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioClip, PreviewWithAudio) {
  const AudioCase& c = GetParam();
  Bytes bytes = readFileBytes(c.clip());
  // An AVI index normally stands at the end of the file, so the cut takes it away and the run
  // cannot rely on it. Multiplying before dividing keeps the share exact to the byte: 60 percent
  // of 1001 bytes is 600.
  truncateTo(bytes, bytes.size() * c.keptPercent / 100);
  if (c.zeroHead > 0) zeroRange(bytes, 0, c.zeroHead);
  const std::string in = saveScratch("audio-" + c.name + ".avi", bytes);
  const std::string preview = scratchPath("audio-" + c.name + "-preview.avi");
  const CommandResult run = runKinotrail({in, preview, "-a"});
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.output, line)) << line << "\n" << run.output;
  if (!c.width.empty()) {
    EXPECT_EQ(probeStreamField(preview, "v:0", "width"), c.width);
    EXPECT_EQ(probeStreamField(preview, "v:0", "height"), c.height);
  }
  if (c.sampleRate.empty()) {
    // The selector has no stream number, so an empty answer means that the preview has no audio
    // stream at all.
    EXPECT_EQ(probeStreamField(preview, "a", "codec_name"), "");
    EXPECT_EQ(decodeWithFfmpeg(preview).errors, "");
  } else {
    expectBothStreamsPlay(preview, c.sampleRate, c.byteRate);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, AudioClip, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

}  // namespace
