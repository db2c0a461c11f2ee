// SPDX-License-Identifier: GPL-2.0-or-later
// An ISO media file (MP4, MOV) read through its movie box: the first video
// track and the first audio track, their sample descriptions and sample
// tables, and the samples whose bytes the file still holds, yielded in file
// order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "container/container_reader.h"
#include "container/mp4/iso_media_probe.h"
#include "container/mp4/sample_entries.h"
#include "container/mp4/sample_tables.h"
#include "source/input_file.h"

// The largest moov read into memory: the index of hours of video.
constexpr std::uint64_t kMaxMoovSize = 512u << 20;
// The largest sample read: past it a size can only be the index's damage.
constexpr std::uint32_t kMaxUnitBytes = 256u << 20;

class Mp4Reader : public Container {
 public:
  // Reads the moov at `moov` of `input`, which must outlive the reader.
  Mp4Reader(const InputFile& input, const MoovPlace& moov);

  // Whether the moov gave a video track with samples whose bytes are there.
  bool hasVideo() const { return videoTrack_; }
  const ContainerFacts& facts() const override { return facts_; }
  bool next(ContainerUnit& unit) override;
  std::vector<ByteStretch> takeDamage() override { return std::exchange(damage_, {}); }

  // One trak as its boxes read (mp4_reader.cpp).
  struct Track;

 private:
  // Samples lost since the last takeDamage, where the index puts them.
  std::vector<ByteStretch> damage_;
  struct Unit {
    StreamKind kind;
    std::uint64_t offset;
    std::uint32_t size;
    bool sync;
    std::int64_t time;  // in the track's timescale, from the start of its presentation
    std::int64_t duration;
    std::int64_t decodeTime;
  };

  void takeVideo(const Track& track);
  void takeAudio(const Track& track);
  void describeAudio(const Track& track, const SampleEntryRow& row, const ObjectTypeRow* object);
  bool lostBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t zeroRun) const;

  const InputFile& input_;
  ContainerFacts facts_;
  bool videoTrack_ = false;
  bool audioTrack_ = false;
  std::vector<Unit> units_;
  std::size_t next_ = 0;
  double videoTimescale_ = 0.0;
  double audioTimescale_ = 0.0;
  std::uint32_t videoZeroRun_ = 0;
  std::uint32_t audioZeroRun_ = 0;
  PcmOrder pcmOrder_ = PcmOrder::AsIs;
};
