// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_track_guess.h"

#include <map>

#include "audio/aac_config.h"
#include "audio/audio_frame.h"
#include "common/codec_table.h"
#include "container/matroska/matroska_codecs.h"
#include "detect/raw_aac_frames.h"

namespace {

// Frames read a track: enough for a vote, few enough to be quick.
constexpr std::size_t kFramesLooked = 12;
// Bytes of a frame the recognisers read.
constexpr std::uint32_t kBytesLooked = 64 * 1024;

struct Looked {
  std::vector<std::vector<std::uint8_t>> payloads;
};

const char* codecIdOfVideo(fourcc codec) {
  for (const MatroskaCodecRow& row : kMatroskaCodecs) {
    if (row.kind == StreamKind::Video && row.codec == codec && row.refusal == nullptr) return row.codecId;
  }
  return nullptr;
}

const char* codecIdOfAudio(std::uint16_t formatTag) {
  for (const MatroskaCodecRow& row : kMatroskaCodecs) {
    if (row.kind == StreamKind::Audio && row.formatTag == formatTag) return row.codecId;
  }
  return nullptr;
}

// A video codec that most of the payloads are in.
bool guessVideo(const Looked& looked, MatroskaTrack& track) {
  for (const CodecInfo& row : kCodecTable) {
    if (row.syntax == nullptr || row.syntax->recognises == nullptr) continue;
    std::size_t passed = 0;
    for (const std::vector<std::uint8_t>& p : looked.payloads) passed += row.syntax->recognises(p.data(), p.size());
    const char* id = codecIdOfVideo(row.code);
    if (id != nullptr && passed * 2 > looked.payloads.size()) {
      track.type = kTrackTypeVideo;
      track.codecId = id;
      return true;
    }
  }
  return false;
}

// A framed audio format every payload begins with a frame of.
bool guessFramedAudio(const Looked& looked, MatroskaTrack& track) {
  for (const FramedAudioSyntax* syntax : {&kAc3Frames, &kMpegAudioFrames}) {
    AudioFrame first;
    bool all = true;
    for (const std::vector<std::uint8_t>& p : looked.payloads) {
      AudioFrame frame;
      const bool read =
          syntax->read(p.data(), static_cast<std::uint32_t>(p.size()), true, frame) == FrameRead::Frame &&
          (first.syntax == nullptr || frame.sameStreamAs(first));
      if (!read) {
        all = false;
        break;
      }
      if (first.syntax == nullptr) first = frame;
    }
    if (!all) continue;
    constexpr std::uint8_t kLayer3 = 3;
    const std::uint16_t tag = syntax == &kAc3Frames ? kWaveFormatAc3
                              : first.layer == kLayer3 ? kWaveFormatMpegLayer3
                                                       : kWaveFormatMpeg;
    track.type = kTrackTypeAudio;
    track.codecId = codecIdOfAudio(tag);
    track.samplingFrequency = first.sampleRate;
    track.channels = first.channels;
    return true;
  }
  return false;
}

// Raw AAC: each block one frame, under one of the usual configurations.
bool guessAac(const Looked& looked, MatroskaTrack& track) {
  constexpr std::size_t kMaxAacChannelsTried = 2;
  for (const std::vector<std::uint8_t>& p : looked.payloads) {
    if (p.size() > kMaxAacFrameBytes * kMaxAacChannelsTried) return false;
  }
  const std::vector<TilingAacConfig> tiling = tilingAacConfigs(looked.payloads, usualAacConfigs());
  for (const TilingAacConfig& t : tiling) {
    if (t.framesPerRun != 1.0) continue;
    track.type = kTrackTypeAudio;
    track.codecId = codecIdOfAudio(kWaveFormatAac);
    track.codecPrivate = audioSpecificConfig(t.config);
    track.samplingFrequency = t.config.sampleRate;
    track.channels = t.config.channels;
    return true;
  }
  return false;
}

}  // namespace

std::vector<MatroskaTrack> guessTracks(const InputFile& input, const std::vector<MatroskaFrame>& frames) {
  std::map<std::uint64_t, Looked> byTrack;
  for (const MatroskaFrame& f : frames) {
    Looked& looked = byTrack[f.track];
    if (looked.payloads.size() >= kFramesLooked) continue;
    const ReadBlock block = input.readAt(f.offset, std::min(f.size, kBytesLooked));
    looked.payloads.emplace_back(block.bytes.get(), block.bytes.get() + block.count);
  }
  std::vector<MatroskaTrack> tracks;
  for (const auto& [number, looked] : byTrack) {
    MatroskaTrack track;
    track.number = number;
    if (guessVideo(looked, track) || guessFramedAudio(looked, track) || guessAac(looked, track)) {
      tracks.push_back(track);
    }
  }
  return tracks;
}
