// SPDX-License-Identifier: GPL-2.0-or-later
// The sound of an MP4 whose index is lost: raw AAC frames in the bytes
// between the runs of video units. Their configuration is the one under
// which those runs are whole frames (AAC LC, mono or stereo, 48, 44.1 or
// 32 kHz); among those alike, the rate whose frames give the video a
// standard frame rate, which then is the video's rate too. Each run is cut
// into its frames by trial decode.
#pragma once

#include <deque>

#include <cstdint>
#include "container/container_reader.h"
#include "container/mp4/mdat_scan.h"

struct MdatAudio {
  bool found = false;
  // The AAC configuration found (kept apart from the index reader's own
  // AudioSpecificConfig record).
  std::uint8_t objectType = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  AudioFormat format;
  double frameRate = 0.0;  // of the video, from the sound's clock
};

// Reads the start of the media data through `probe` (a scan of its own,
// with the stream's parameter sets, its gaps kept) and finds the sound.
MdatAudio findMdatAudio(MdatScan& probe, double givenRate);

// `scan` with its gaps cut into AAC frames under `audio` (runs that are no
// whole frames are left out); the facts take the audio, and the clock's
// rate where the stream states none.
class MdatWithAudio : public Container {
 public:
  MdatWithAudio(MdatScan& scan, const MdatAudio& audio);
  const ContainerFacts& facts() const override { return facts_; }
  bool next(ContainerUnit& unit) override;

 private:
  MdatScan& scan_;
  std::uint8_t objectType_;
  std::uint32_t sampleRate_;
  std::uint16_t channels_;
  ContainerFacts facts_;
  std::deque<ContainerUnit> frames_;
};
