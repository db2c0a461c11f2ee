// SPDX-License-Identifier: GPL-2.0-or-later
// The sound of an MP4 whose index is lost, in the bytes between the runs of
// video units: raw AAC frames (LC or Main; mono, stereo or 5.1; 48, 44.1 or
// 32 kHz), whose configuration is the one under which those runs are whole
// frames, each run cut into them by trial decode; else frames of a framed
// format of the audio table (MP3, MP2, AC-3), read by their headers. Among
// AAC configurations alike, the rate whose frames give the video a standard
// frame rate, which then is the video's rate too.
#pragma once

#include <deque>

#include <cstdint>
#include <string>

#include "audio/aac_config.h"
#include "audio/audio_frame.h"
#include "container/container_reader.h"
#include "container/mp4/mdat_scan.h"

struct MdatAudio {
  bool found = false;
  // What the sound is, for the console ("AAC LC", "mp3").
  std::string name;
  // Raw AAC: the configuration found (kept apart from the index reader's
  // own AudioSpecificConfig record).
  std::uint8_t objectType = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  // A framed format: how its frames read; null for raw AAC.
  const FramedAudioSyntax* framed = nullptr;
  AudioFrame stream;  // and a frame of the stream found
  AudioFormat format;
  double frameRate = 0.0;  // of the video, from the sound's clock
};

// Reads the start of the media data through `probe` (a scan of its own,
// with the stream's parameter sets, its gaps kept) and finds the sound.
MdatAudio findMdatAudio(MdatScan& probe, double givenRate);

// The configuration under which at least half of the first runs between
// the video units `probe` (a scan of `input` of its own, its gaps kept)
// finds open with a raw AAC frame; false when none does. For a scan without
// the parameter sets, whose runs hold units the sound mimics: it tells the
// rate only as far as the frames' reading needs.
bool mostRunsAacConfig(MdatScan& probe, const InputFile& input, AacConfig& config);

// `scan` with its gaps cut into the sound's frames (runs that are no whole
// frames are left out); the facts take the audio, and the clock's rate
// where the stream states none.
class MdatWithAudio : public Container {
 public:
  MdatWithAudio(MdatScan& scan, const MdatAudio& audio);
  const ContainerFacts& facts() const override { return facts_; }
  bool next(ContainerUnit& unit) override;
  std::vector<ByteStretch> takeDamage() override { return scan_.takeDamage(); }

 private:
  MdatScan& scan_;
  MdatAudio audio_;
  ContainerFacts facts_;
  std::deque<ContainerUnit> frames_;
};
