// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/wave_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

// An 18-byte WAVEFORMATEX and its extra bytes.
Bytes waveFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t bytesPerSecond,
                 std::uint16_t blockAlign, std::uint16_t bits, const Bytes& extra) {
  // Sized once: growing a vector of 18 known bytes draws GCC 12's false
  // -Warray-bounds from its inlined copy.
  Bytes strf(18 + extra.size(), 0);
  // The fields are packed and little-endian: tag at 0, channels at 2, sample rate at 4, byte rate
  // at 8, block align at 12, bits per sample at 14 and the count of extra bytes at 16.
  const ByteCodec codec;
  codec.encode16Into(tag, strf.data());
  codec.encode16Into(channels, strf.data() + 2);
  codec.encodeInto(rate, strf.data() + 4);
  codec.encodeInto(bytesPerSecond, strf.data() + 8);
  codec.encode16Into(blockAlign, strf.data() + 12);
  codec.encode16Into(bits, strf.data() + 14);
  // This count covers only the bytes after the first 18, so it is 0 for a plain PCM format.
  codec.encode16Into(static_cast<std::uint16_t>(extra.size()), strf.data() + 16);
  std::copy(extra.begin(), extra.end(), strf.begin() + 18);
  return strf;
}

// The first audio stream's strh clock and strf bytes of a clip ffmpeg made.
struct StatedStream {
  AudioStreamClock clock;
  Bytes strf;
};
// Searches byte by byte for the tags instead of walking the list structure. If no audio header is
// found, or no strf follows it, the returned strf is empty, so the caller must check that before
// using the clock or the bytes.
StatedStream firstAudioStream(const std::string& path) {
  const Bytes bytes = readFileBytes(path);
  StatedStream stream;
  // The margin of 64 keeps the fixed-offset reads below inside the file; the furthest one ends at
  // at + 56.
  for (std::size_t at = 0; at + 64 < bytes.size(); ++at) {
    // The four bytes after the chunk header name the stream type, which is how the clip's video
    // stream header is passed over.
    if (tagAt(bytes, at) != "strh" || tagAt(bytes, at + 8) != "auds") continue;
    // Each offset is the 8-byte chunk header plus the field's place in the stream header: scale at
    // 20, rate at 24, sample size at 44.
    stream.clock.scale = le32(bytes, at + 28);
    stream.clock.rate = le32(bytes, at + 32);
    stream.clock.sampleSize = le32(bytes, at + 52);
    // The format chunk directly follows the stream header's body. With a body of 56 bytes it
    // starts at at + 64.
    const std::size_t strf = at + 8 + le32(bytes, at + 4);
    if (tagAt(bytes, strf) != "strf") break;
    const std::size_t size = le32(bytes, strf + 4);
    stream.strf.assign(bytes.begin() + static_cast<std::ptrdiff_t>(strf + 8),
                       bytes.begin() + static_cast<std::ptrdiff_t>(strf + 8 + size));
    break;
  }
  return stream;
}

}  // namespace

TEST(WaveFormat, RealClipsAreKeptAsTheirHeadersSay) {
  struct Case {
    std::string audio;  // ffmpeg's audio options
    StatedAudio read;
    std::string name;
    std::int32_t reportedBitrate;
  };
  // The PCM bitrates follow from the options: 44100 * 2 * 16 = 1411200 and 11025 * 1 * 8 = 88200.
  // The ADPCM row is a readable format that is not carried, so it has no name.
  const Case cases[] = {
      {"-c:a pcm_s16le -ar 44100 -ac 2", StatedAudio::Carried, "pcm", 1411200},
      {"-c:a pcm_u8 -ar 11025 -ac 1", StatedAudio::Carried, "pcm", 88200},
      {"-c:a aac -b:a 128k -ac 2", StatedAudio::Carried, "aac", 0},
      {"-c:a ac3 -b:a 448k -ac 2", StatedAudio::Carried, "ac3", 448000},
      {"-c:a ac3 -b:a 448k -ac 6", StatedAudio::Carried, "ac3", 448000},
      {"-c:a mp2 -b:a 192k", StatedAudio::Carried, "mp2", 192000},
      {"-c:a libmp3lame -b:a 128k -ar 44100", StatedAudio::Carried, "mp3", 131072},
      {"-c:a adpcm_ms -ac 2", StatedAudio::Uncarried, "", 0},
  };
  for (const auto& c : cases) {
    std::string name = "wave-" + c.audio + ".avi";
    // The encoder options become part of the file name, so each row has a cached clip of its own;
    // spaces and colons are replaced to keep the name simple.
    for (char& ch : name) ch = ch == ' ' || ch == ':' ? '_' : ch;
    const std::string clip = cachedClip(name,
                                        "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                                        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                        "-c:v msmpeg4 -vtag div3 " +
                                            c.audio);
    const StatedStream stream = firstAudioStream(clip);
    ASSERT_FALSE(stream.strf.empty()) << c.audio;
    AudioFormat format;
    ASSERT_EQ(readWaveFormat(stream.strf.data(), static_cast<std::uint32_t>(stream.strf.size()), stream.clock, format),
              c.read)
        << c.audio;
    EXPECT_EQ(format.name, c.name) << c.audio;
    // This stands before the Uncarried skip because the tag must be filled in even for a format
    // that is not kept, while the fields below are checked only for carried ones.
    EXPECT_EQ(format.formatTag, ByteCodec().decode16(stream.strf.data())) << c.audio;
    if (c.read != StatedAudio::Carried) continue;
    EXPECT_EQ(std::to_string(format.channels), probeStreamField(clip, "a:0", "channels")) << c.audio;
    EXPECT_EQ(std::to_string(format.sampleRate), probeStreamField(clip, "a:0", "sample_rate")) << c.audio;
    EXPECT_EQ(format.scale, stream.clock.scale) << c.audio;
    EXPECT_EQ(format.rate, stream.clock.rate) << c.audio;
    EXPECT_EQ(format.sampleSize, stream.clock.sampleSize) << c.audio;
    // A 16-byte strf ends before the count field, so reading it there would run past the buffer;
    // such a format has no extra bytes.
    const std::size_t extra = stream.strf.size() >= 18 ? ByteCodec().decode16(stream.strf.data() + 16) : 0;
    // With no extra bytes both iterators stay at begin(), which gives an empty range. Adding 18
    // regardless would pass the end of a 16-byte strf.
    EXPECT_EQ(format.extra, Bytes(stream.strf.begin() + (extra > 0 ? 18 : 0),
                                  stream.strf.begin() + (extra > 0 ? 18 + static_cast<std::ptrdiff_t>(extra) : 0)))
        << c.audio << ": every extra byte kept";
    // The bitrate of the aac row is not compared, so a change to what AAC reports will not show up
    // here.
    if (c.name != "aac") {
      EXPECT_EQ(format.reportedBitrate, c.reportedBitrate) << c.audio;
    }
  }
}

TEST(WaveFormat, DamagedAndShortFormats) {
  // Scale, rate and sample size. The rate is not zero, so a row that uses this clock can only be
  // Damaged because of its strf.
  const AudioStreamClock clock{1, 176400, 4};
  struct Case {
    const char* what;
    Bytes strf;
    AudioStreamClock clock;
    StatedAudio read;
  };
  const Bytes pcm = waveFormat(kWaveFormatPcm, 2, 44100, 176400, 4, 16, {});
  // Damaged means the header cannot be used, even when its tag is a known one, as with AC-3
  // without channels. Uncarried means the format is one that is not kept. Sixteen bytes reach
  // exactly to the end of the bits-per-sample field, so 15 cut it in half.
  const Case cases[] = {
      {"PCMWAVEFORMAT without cbSize", Bytes(pcm.begin(), pcm.begin() + 16), clock, StatedAudio::Carried},
      {"fewer than 16 bytes", Bytes(pcm.begin(), pcm.begin() + 15), clock, StatedAudio::Damaged},
      {"AAC with its AudioSpecificConfig", waveFormat(kWaveFormatAac, 2, 44100, 16000, 1, 0, {0x12, 0x10}), clock,
       StatedAudio::Carried},
      {"a zero dwRate", pcm, {1, 0, 4}, StatedAudio::Damaged},
      {"PCM without a byte rate", waveFormat(kWaveFormatPcm, 2, 44100, 0, 4, 16, {}), clock, StatedAudio::Damaged},
      {"no channels", waveFormat(kWaveFormatAc3, 0, 48000, 56000, 1792, 16, {}), clock, StatedAudio::Damaged},
      {"WMA", waveFormat(0x0161, 2, 44100, 16000, 1, 16, Bytes(10, 0)), clock, StatedAudio::Uncarried},
      {"extensible with another GUID", waveFormat(kWaveFormatExtensible, 2, 44100, 16000, 4, 16, Bytes(22, 0x01)),
       clock, StatedAudio::Uncarried},
  };
  for (const auto& c : cases) {
    AudioFormat format;
    EXPECT_EQ(readWaveFormat(c.strf.data(), static_cast<std::uint32_t>(c.strf.size()), c.clock, format), c.read)
        << c.what;
  }
  // A cbSize that runs past the chunk is damage, not extra bytes.
  Bytes cut = waveFormat(kWaveFormatAac, 2, 44100, 16000, 1, 0, {0x12, 0x10});
  // The count still says 2 extra bytes, which needs 18 + 2 = 20, but only 19 are left.
  cut.pop_back();
  AudioFormat format;
  EXPECT_EQ(readWaveFormat(cut.data(), static_cast<std::uint32_t>(cut.size()), clock, format), StatedAudio::Damaged);
  EXPECT_EQ(uncarriedAudioLine(0x0161),
            "The file's audio format 0x0161 cannot be kept in a preview; going on without audio.\n");
}
