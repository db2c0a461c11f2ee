// MPEG audio frame header probe: finds the first frame sync in an audio
// chunk and decodes the bitrate and sample rate of that header.
#pragma once

#include <cstdint>

// Frame sync: 0xFF, then a byte with its top three bits set (11 bits in all).
constexpr std::uint8_t kMp3SyncByte0 = 0xFF;
constexpr std::uint8_t kMp3SyncByte1Min = 0xE0;
// The last 32 bytes of a chunk never begin a header.
constexpr std::uint32_t kMp3HeaderTail = 32;

// Bitrates travel in kbit/s times 1024 (131072 is 128 kbit/s); -1 marks an
// invalid table index.
constexpr std::int32_t kMp3InvalidValue = -1;

class Mp3FrameHeader {
 public:
  Mp3FrameHeader() = default;
  virtual ~Mp3FrameHeader() = default;

  // True when the first sync in the first length - 32 positions starts a
  // header whose bitrate and sample rate are both valid. Probing ends at the
  // first sync either way; with no sync the stored values stay as they were.
  bool probe(const std::uint8_t* data, std::uint32_t length);

  std::int32_t bitrate() const { return bitrate_; }
  std::int32_t sampleRate() const { return sampleRate_; }

 private:
  std::int32_t bitrate_ = 0;
  std::int32_t sampleRate_ = 0;
};
