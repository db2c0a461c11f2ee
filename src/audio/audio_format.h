// SPDX-License-Identifier: GPL-2.0-or-later
// What a preview's audio stream is: the one value that the audio probe or
// the header's format returns, the audio vote carries and the writer writes
// into the audio stream header (strh) and format (strf, a WAVEFORMATEX).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// WAVEFORMATEX wFormatTag values of the formats a preview can carry.
constexpr std::uint16_t kWaveFormatPcm = 0x0001;
constexpr std::uint16_t kWaveFormatMpeg = 0x0050;       // MPEG-1 Layer I/II
constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;
constexpr std::uint16_t kWaveFormatAc3 = 0x2000;
constexpr std::uint16_t kWaveFormatAac = 0x00FF;

struct AudioFormat {
  std::uint16_t formatTag = 0;       // wFormatTag
  std::uint16_t channels = 0;        // nChannels
  std::uint32_t sampleRate = 0;      // nSamplesPerSec, Hz
  std::uint32_t bytesPerSecond = 0;  // nAvgBytesPerSec
  std::uint16_t blockAlign = 0;      // nBlockAlign
  std::uint16_t bitsPerSample = 0;   // wBitsPerSample
  std::vector<std::uint8_t> extra;   // the cbSize bytes after the 18-byte WAVEFORMATEX
  // The stream header's clock: dwScale / dwRate units per second, and
  // dwSampleSize (0 for a variable-size stream such as VBR MP3).
  std::uint32_t scale = 1;           // strh dwScale
  std::uint32_t rate = 0;            // strh dwRate
  std::uint32_t sampleSize = 0;      // strh dwSampleSize
  std::uint32_t start = 0;           // strh dwStart: the stream begins this many units after the movie
  std::string name;                  // for the report: "mp3", "ac3", "mp2", "pcm", "aac"
  // The report's bitrate field in its own unit (for MP3, kbit/s times
  // 1024 as the report has always printed it).
  std::int32_t reportedBitrate = 0;

  bool present() const { return formatTag != 0; }
};
