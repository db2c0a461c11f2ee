// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips with AC-3, MP2 and MP3 of other kinds beside div3 and xvid
// video, cut and with their heads zeroed: the sound is found as what it is,
// kept whole, decodes, and ends with the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "support/clips.h"
#include "support/damaged_preview.h"

namespace {

// Encodes one synthetic scene with many audio formats, damages the files and checks the sound in
// the resulting previews. The main test cuts each clip to 60 percent, may zero its first fifth,
// and compares the audio chunks kept with a count worked out from the source's own index and the
// damaged ranges. It also compares where picture and sound end. Two further tests cover sound that
// cannot be recognized without a header, and headers that name two streams or a format no preview
// can hold. The clips share this length in seconds.
constexpr int kSeconds = 8;

// The bar in the audio expression separates the channels: a 440 Hz tone whose level swings between
// 0.1 and 0.9, and a 660 Hz tone multiplied by noise. The sound thus keeps changing, which gives a
// variable bitrate something to vary with. The expression is quoted because the shell would
// otherwise act on its bars and parentheses.
std::string clip(const std::string& name, const std::string& video, const std::string& audio) {
  const std::string seconds = std::to_string(kSeconds);
  return cachedClip(name + ".avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=" + seconds +
                        " -f lavfi -i " +
                        shellQuote("aevalsrc=sin(440*2*PI*t)*(0.5+0.4*sin(3*t))|sin(660*2*PI*t)*random(0)*0.3:s=48000:d=" +
                                   seconds) +
                        " " + video + " -g 25 -q:v 3 " + audio);
}

const char kDiv3[] = "-c:v msmpeg4 -vtag div3";
const char kXvid[] = "-c:v mpeg4 -vtag XVID";

// Where each stream's last packet ends, in seconds, by ffprobe.
std::map<int, double> streamEnds(const std::string& path) {
  // Each packet becomes one line of stream, start and duration. For example, "1,7.968,0.024" says
  // that stream 1 lasts at least until 7.992 seconds.
  const CommandResult probed = runCommand("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time "
                                          "-of csv=p=0 " +
                                          shellQuote(path));
  std::map<int, double> ends;
  std::istringstream lines(probed.output);
  std::string line;
  while (std::getline(lines, line)) {
    int stream = 0;
    double pts = 0, duration = 0;
    // Lines without three numbers, such as those with N/A for a time, are skipped.
    if (std::sscanf(line.c_str(), "%d,%lf,%lf", &stream, &pts, &duration) == 3) {
      // The latest end is kept rather than the last one read, since packets need not come in order
      // of display time.
      ends[stream] = std::max(ends[stream], pts + duration);
    }
  }
  return ends;
}

// The audio chunks the keep rules allow: those in the chain of sound chunks
// from the first intact keyframe after the zeroed head, and, when the
// preview starts at the file's first frame, the sound placed ahead of it.
std::size_t expectedAudio(const std::vector<IndexedChunk>& index, const Damaged& d, bool fromFirstFrame) {
  std::size_t i = 0;
  std::size_t audio = 0;
  while (i < index.size() && !(index[i].tag == "00dc" && index[i].keyframe() && !touched(d, index[i].tagOffset, index[i].tagOffset + 9))) {
    if (fromFirstFrame && index[i].tag == "01wb") ++audio;
    ++i;
  }
  bool chain = false;
  for (; i + 1 < index.size(); ++i) {
    const IndexedChunk& c = index[i];
    const bool sound = !touched(d, c.tagOffset, c.tagOffset + 8 + c.size) &&
                       !touched(d, index[i + 1].tagOffset, index[i + 1].tagOffset + 4);
    if (!sound) {
      chain = false;
      continue;
    }
    if (c.tag == "00dc" && c.keyframe()) chain = true;
    if (c.tag == "01wb" && chain) ++audio;
  }
  return audio;
}

// One encoded clip, the damage and arguments for it, and what the preview must contain. The
// expected line may be just the start of what is printed: the variable-rate MP3 and AAC rows stop
// before the bitrate, so no number is pinned down for them.
struct ClipCase {
  std::string name;
  std::function<std::string()> clip;
  bool zeroHead;
  std::vector<std::string> args;
  std::string line;  // the audio line
  std::string codec, channels, sampleRate;
  // How far apart the two streams may end: a video frame at 25 frames per
  // second, or an audio chunk.
  double endsApart = 0.045;
};

std::ostream& operator<<(std::ostream& out, const ClipCase& c) { return out << c.name; }

std::string ac3Stereo() { return clip("div3-ac3-448k", kDiv3, "-c:a ac3 -b:a 448k -ac 2"); }
std::string ac3Surround() { return clip("xvid-ac3-5.1", kXvid, "-c:a ac3 -b:a 384k -ac 6"); }
std::string mp2() { return clip("div3-mp2-192k", kDiv3, "-c:a mp2 -b:a 192k -ac 2"); }
std::string vbrMp3() { return clip("xvid-mp3-vbr", kXvid, "-c:a libmp3lame -q:a 4 -ac 2"); }
std::string monoMp3() { return clip("div3-mp3-22k-mono", kDiv3, "-c:a libmp3lame -b:a 64k -ar 22050 -ac 1"); }
// Formats found only through the header the file still has.
std::string pcm() { return clip("div3-pcm-s16", kDiv3, "-c:a pcm_s16le -ac 2"); }
std::string cameraPcm() { return clip("mjpg-pcm-u8-11k", "-c:v mjpeg", "-c:a pcm_u8 -ar 11025 -ac 1"); }
std::string aac() { return clip("xvid-aac-128k", kXvid, "-c:a aac -b:a 128k -ac 2"); }
// Without the header these are inferred: how much sound stands beside a
// video frame fits a standard frame rate at the right rate and channels.
std::string monoPcm() { return clip("xvid-pcm-s16-44k-mono", kXvid, "-c:a pcm_s16le -ar 44100 -ac 1"); }
std::string monoAac() { return clip("xvid-aac-44k-mono", kXvid, "-c:a aac -b:a 96k -ar 44100 -ac 1"); }
std::string aac32k() { return clip("div3-aac-32k", kDiv3, "-c:a aac -b:a 96k -ar 32000 -ac 2"); }

// Size and frame rate repeat what clip() encodes, 320x240 at 25. They go with the runs whose
// zeroed head can no longer state them, and must change along with clip().
const std::vector<std::string> kDiv3Args = {"-h", "320", "-v", "240", "-r", "25"};
const std::vector<std::string> kXvidArgs = {"-c", "xvid", "-r", "25"};

const ClipCase kClipCases[] = {
    {"Ac3Cut", ac3Stereo, false, {}, "Audio stream detected: Codec ac3, bitrate 448000, samplerate 48000.\n", "ac3",
     "2", "48000"},
    {"Ac3ZeroHead", ac3Stereo, true, kDiv3Args, "Audio stream detected: Codec ac3, bitrate 448000, samplerate 48000.\n",
     "ac3", "2", "48000"},
    // The cut takes the audio chunk after the last whole picture: 1.5 AC-3
    // frames short.
    {"Ac3SurroundXvidZeroHead", ac3Surround, true, kXvidArgs,
     "Audio stream detected: Codec ac3, bitrate 384000, samplerate 48000.\n", "ac3", "6", "48000", 0.049},
    {"Mp2Cut", mp2, false, {}, "Audio stream detected: Codec mp2, bitrate 192000, samplerate 48000.\n", "mp2", "2",
     "48000"},
    {"Mp2ZeroHead", mp2, true, kDiv3Args, "Audio stream detected: Codec mp2, bitrate 192000, samplerate 48000.\n",
     "mp2", "2", "48000"},
    {"VbrMp3XvidCut", vbrMp3, false, {"-c", "xvid"}, "Audio stream detected: Codec mp3, bitrate ", "mp3", "2",
     "48000"},
    {"VbrMp3XvidZeroHead", vbrMp3, true, kXvidArgs, "Audio stream detected: Codec mp3, bitrate ", "mp3", "2", "48000"},
    {"Mpeg2Mp3MonoZeroHead", monoMp3, true, kDiv3Args,
     "Audio stream detected: Codec mp3, bitrate 65536, samplerate 22050.\n", "mp3", "1", "22050"},
    {"StatedPcmCut", pcm, false, {}, "Audio stream detected: Codec pcm, bitrate 1536000, samplerate 48000.\n",
     "pcm_s16le", "2", "48000"},
    {"StatedCameraPcmCut", cameraPcm, false, {}, "Audio stream detected: Codec pcm, bitrate 88200, samplerate 11025.\n",
     "pcm_u8", "1", "11025"},
    {"StatedAacCut", aac, false, {}, "Audio stream detected: Codec aac, bitrate ", "aac", "2", "48000"},
    {"StatedAc3Cut", ac3Stereo, false, {"-f", "-c", "div3"},
     "Audio stream detected: Codec ac3, bitrate 448000, samplerate 48000.\n", "ac3", "2", "48000"},
    {"InferredPcmZeroHead", pcm, true, kDiv3Args,
     "The audio chunks hold 16-bit PCM, 2 channels at 48000 Hz (inferred: they state no format).\n", "pcm_s16le", "2",
     "48000"},
    // No -r: the standard frame rates decide.
    {"InferredMonoPcmZeroHead", monoPcm, true, {"-c", "xvid"},
     "The audio chunks hold 16-bit PCM, 1 channel at 44100 Hz (inferred: they state no format).\n", "pcm_s16le", "1",
     "44100"},
    {"InferredAacZeroHead", aac, true, kXvidArgs,
     "The audio chunks hold AAC LC without ADTS headers, 2 channels at 48000 Hz (inferred: they state no format).\n",
     "aac", "2", "48000"},
    // 44.1 and 48 kHz frames decode alike: the frame rate tells them apart.
    {"InferredMonoAacZeroHead", monoAac, true, {"-c", "xvid"},
     "The audio chunks hold AAC LC without ADTS headers, 1 channel at 44100 Hz (inferred: they state no format).\n",
     "aac", "1", "44100"},
    {"InferredAac32kZeroHead", aac32k, true, kDiv3Args,
     "The audio chunks hold AAC LC without ADTS headers, 2 channels at 32000 Hz (inferred: they state no format).\n",
     "aac", "2", "32000"},
};

class AudioFormatClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(AudioFormatClip, SoundIsWhatItIsAndEndsWithThePicture) {
  const ClipCase& c = GetParam();
  const std::string source = c.clip();
  Damaged d;
  d.bytes = readFileBytes(source);
  const std::size_t size = d.bytes.size();
  truncateTo(d.bytes, size * 60 / 100);
  d.zeroed.push_back({size * 60 / 100, size});
  if (c.zeroHead) {
    zeroRange(d.bytes, 0, size / 5);
    d.zeroed.push_back({0, size / 5});
  }
  std::vector<std::string> args = c.args;
  args.push_back("-a");
  const Preview p = preview("audio-format-" + c.name, d, args);
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  EXPECT_TRUE(contains(p.run.output, c.line)) << p.run.output;

  EXPECT_EQ(probeStreamField(p.path, "a:0", "codec_name"), c.codec);
  EXPECT_EQ(probeStreamField(p.path, "a:0", "channels"), c.channels);
  EXPECT_EQ(probeStreamField(p.path, "a:0", "sample_rate"), c.sampleRate);
  const CommandResult decoded =
      runCommand("ffmpeg -nostdin -v error -i " + shellQuote(p.path) + " -map 0:v -map 0:a -f null -");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");

  std::size_t audio = 0;
  for (const auto& chunk : readAviIndex(p.path)) audio += chunk.tag == "01wb" ? 1 : 0;
  const std::size_t expected = expectedAudio(readAviIndex(source), d, !c.zeroHead);
  EXPECT_GT(expected, 50u);
  // The last chunk found has no successor and is never kept.
  EXPECT_TRUE(audio == expected || audio + 1 == expected) << audio << " of " << expected;

  const auto ends = streamEnds(p.path);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_NEAR(ends.at(1), ends.at(0), c.endsApart) << "audio and video end apart";
}

INSTANTIATE_TEST_SUITE_P(Clips, AudioFormatClip, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// Sound that no frame header marks is inferred only as 16-bit PCM or AAC:
// 8-bit PCM, and AAC at a rate a camera rather than a rip would use, are
// not guessed at without a header.
TEST(AudioFormatClip, OtherHeaderlessSoundIsNotDetected) {
  const char* const audio[] = {"-c:a pcm_u8 -ar 11025 -ac 1", "-c:a aac -b:a 64k -ar 22050 -ac 2"};
  for (const char* options : audio) {
    std::string name = std::string("div3-") + options;
    for (char& ch : name) ch = ch == ' ' || ch == ':' ? '_' : ch;
    Damaged d;
    d.bytes = readFileBytes(clip(name, kDiv3, options));
    zeroRange(d.bytes, 0, d.bytes.size() / 5);
    std::vector<std::string> args = kDiv3Args;
    args.push_back("-a");
    const Preview p = preview("audio-format-headerless", d, args);
    ASSERT_EQ(p.run.status, 0) << options << p.run.output;
    EXPECT_TRUE(contains(p.run.output, "Audio stream not detected.\n\n")) << options << p.run.output;
    EXPECT_EQ(probeStreamField(p.path, "a", "codec_name"), "") << options;
    EXPECT_EQ(decodeWithFfmpeg(p.path).errors, "") << options;
  }
}

// With a header, the first audio stream it names is kept and named when
// there are more; a stated format no preview can carry is said so, and the
// preview goes on without sound.
TEST(AudioFormatClip, HeaderChoosesTheStreamOrRefusesItsFormat) {
  const std::string seconds = std::to_string(kSeconds);
  // The maps fix the order: video is stream 00, the 44100 Hz tone 01 and the 32000 Hz tone 02.
  // Both tones have the same codec and bitrate, so the sample rate alone shows which one was kept.
  const std::string dual = cachedClip(
      "div3-dual-mp3.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=" + seconds +
                               " -f lavfi -i sine=f=440:sample_rate=44100:d=" + seconds +
                               " -f lavfi -i sine=f=880:sample_rate=32000:d=" + seconds +
                               " -map 0 -map 1 -map 2 " + kDiv3 + " -g 25 -c:a libmp3lame -b:a 64k");
  // Format tag 0x0002 is Microsoft ADPCM, and the run must print the tag when it gives up the
  // sound.
  const std::string adpcm = clip("div3-adpcm-ms", kDiv3, "-c:a adpcm_ms -ac 2");
  struct Case {
    const char* name;
    std::string source;
    const char* line;
    const char* audioLine;
    const char* codec;  // the preview's audio, "" for none
  };
  const Case cases[] = {
      {"dual", dual, "The file has 2 audio streams; the first, stream 01, is kept.\n",
       "Audio stream detected: Codec mp3, bitrate 65536, samplerate 44100.\n", "mp3"},
      {"adpcm", adpcm, "The file's audio format 0x0002 cannot be kept in a preview; going on without audio.\n",
       "Audio stream not detected.\n", ""},
  };
  for (const Case& c : cases) {
    Damaged d;
    d.bytes = readFileBytes(c.source);
    // Only the end is lost, so the header can still say which audio streams the file has and in
    // what format.
    truncateTo(d.bytes, d.bytes.size() * 60 / 100);
    const Preview p = preview(std::string("audio-format-stated-") + c.name, d, {"-a"});
    ASSERT_EQ(p.run.status, 0) << c.name << p.run.output;
    EXPECT_TRUE(contains(p.run.output, c.line)) << c.name << p.run.output;
    EXPECT_TRUE(contains(p.run.output, c.audioLine)) << c.name << p.run.output;
    EXPECT_EQ(probeStreamField(p.path, "a", "codec_name"), c.codec) << c.name;
    // An empty codec name begins with its terminating zero, so a case without audio expects no
    // sample rate. Otherwise it must be the first stream's 44100, as 32000 would mean that the
    // second was kept.
    EXPECT_EQ(probeStreamField(p.path, "a", "sample_rate"), *c.codec != 0 ? "44100" : "") << c.name;
    EXPECT_EQ(decodeWithFfmpeg(p.path).errors, "") << c.name;
  }
}

}  // namespace
