// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_track_guess.h"

#include <algorithm>
#include <map>
#include <utility>

#include "audio/aac_config.h"
#include "audio/audio_frame.h"
#include "common/codec_table.h"
#include "container/matroska/av1_obu.h"
#include "container/matroska/matroska_codecs.h"
#include "container/matroska/vpx_frame_header.h"
#include "detect/raw_aac_frames.h"

namespace {

// Frames read a track: enough for a vote, few enough to be quick.
constexpr std::size_t kFramesLooked = 12;
// Bytes of a frame the recognisers read.
constexpr std::uint32_t kBytesLooked = 64 * 1024;

struct Looked {
  std::vector<std::vector<std::uint8_t>> payloads;
  std::vector<bool> keyframes;  // the block's flag, a payload each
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

// VP8 or VP9: every payload opens a frame of the codec, a keyframe with
// its sync code; the first keyframe states the size.
bool guessVpx(const Looked& looked, MatroskaTrack& track) {
  using FrameReader = bool (*)(const std::uint8_t*, std::size_t, bool, VpxKeyframe&);
  const std::pair<const char*, FrameReader> codecs[] = {{"V_VP9", readVp9Frame}, {"V_VP8", readVp8Frame}};
  for (const auto& [codecId, read] : codecs) {
    VpxKeyframe size;
    bool all = !looked.payloads.empty(), keyframeSeen = false;
    for (std::size_t i = 0; i < looked.payloads.size() && all; ++i) {
      VpxKeyframe stated;
      all = read(looked.payloads[i].data(), looked.payloads[i].size(), looked.keyframes[i], stated);
      if (all && looked.keyframes[i] && !keyframeSeen) {
        keyframeSeen = true;
        size = stated;
      }
    }
    if (!all || !keyframeSeen) continue;
    track.type = kTrackTypeVideo;
    track.codecId = codecId;
    track.pixelWidth = size.width;
    track.pixelHeight = size.height;
    return true;
  }
  return false;
}

// AV1: every payload a chain of OBUs, the first keyframe's sequence header
// read; it states the size and is the configuration a preview states.
bool guessAv1(const Looked& looked, MatroskaTrack& track) {
  Av1Keyframe first;
  bool keyframeSeen = false;
  for (std::size_t i = 0; i < looked.payloads.size(); ++i) {
    Av1Keyframe stated;
    const bool key = looked.keyframes[i] && !keyframeSeen;
    if (!readAv1Frame(looked.payloads[i].data(), looked.payloads[i].size(), key, stated)) return false;
    if (key) {
      first = std::move(stated);
      keyframeSeen = true;
    }
  }
  if (!keyframeSeen) return false;
  track.type = kTrackTypeVideo;
  track.codecId = "V_AV1";
  track.pixelWidth = first.width;
  track.pixelHeight = first.height;
  track.codecPrivate = std::move(first.sequenceHeader);
  return true;
}

// Opus packets: every one under the largest a packet can be, all of one
// TOC configuration and channel count, as an encoder's steady stream is.
// The OpusHead is made for them: their channels, 48 kHz, the pre-skip of
// libopus's encoder.
constexpr std::size_t kMaxOpusPacket = 1275 * 3;
constexpr std::uint8_t kOpusTocConfigStereo = 0xFC;
constexpr std::uint8_t kOpusStereoBit = 0x04;
constexpr std::uint16_t kOpusPreSkip = 312;
constexpr std::uint32_t kOpusRate = 48000;

std::vector<std::uint8_t> opusHead(std::uint8_t channels) {
  std::vector<std::uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
  head.push_back(kOpusPreSkip & 0xFF);
  head.push_back(kOpusPreSkip >> 8);
  for (int shift = 0; shift < 32; shift += 8) head.push_back((kOpusRate >> shift) & 0xFF);
  head.insert(head.end(), {0, 0, 0});  // output gain, channel mapping family 0
  return head;
}

// Vorbis audio packets: the packet type bit clear in every one (a header
// packet sets it). Told only as what the track most likely is: its three
// header packets went with the track entry, and nothing decodes without them.
constexpr std::uint8_t kVorbisHeaderPacketBit = 0x01;

bool guessVorbis(const Looked& looked, MatroskaTrack& track) {
  if (looked.payloads.size() < 2) return false;
  for (const std::vector<std::uint8_t>& p : looked.payloads) {
    if (p.empty() || (p[0] & kVorbisHeaderPacketBit) != 0) return false;
  }
  track.type = kTrackTypeAudio;
  track.codecId = "A_VORBIS";
  return true;
}

bool guessOpus(const Looked& looked, MatroskaTrack& track) {
  if (looked.payloads.size() < 2) return false;
  const std::uint8_t toc = looked.payloads.front().empty() ? 0 : looked.payloads.front()[0];
  for (const std::vector<std::uint8_t>& p : looked.payloads) {
    if (p.empty() || p.size() > kMaxOpusPacket || (p[0] & kOpusTocConfigStereo) != (toc & kOpusTocConfigStereo)) {
      return false;
    }
  }
  const std::uint8_t channels = (toc & kOpusStereoBit) != 0 ? 2 : 1;
  track.type = kTrackTypeAudio;
  track.codecId = "A_OPUS";
  track.codecPrivate = opusHead(channels);
  track.samplingFrequency = kOpusRate;
  track.channels = channels;
  return true;
}

}  // namespace

std::vector<MatroskaTrack> guessTracks(const InputFile& input, const std::vector<MatroskaFrame>& frames) {
  std::map<std::uint64_t, Looked> byTrack;
  for (const MatroskaFrame& f : frames) {
    Looked& looked = byTrack[f.track];
    // Past the first frames, the first keyframe too: it states the size.
    const bool keyframeSeen = std::find(looked.keyframes.begin(), looked.keyframes.end(), true) != looked.keyframes.end();
    if (looked.payloads.size() >= kFramesLooked && (keyframeSeen || !f.keyframe)) continue;
    const ReadBlock block = input.readAt(f.offset, std::min(f.size, kBytesLooked));
    looked.payloads.emplace_back(block.bytes.get(), block.bytes.get() + block.count);
    looked.keyframes.push_back(f.keyframe);
  }
  std::vector<MatroskaTrack> tracks;
  for (const auto& [number, looked] : byTrack) {
    MatroskaTrack track;
    track.number = number;
    if (guessVideo(looked, track) || guessVpx(looked, track) || guessAv1(looked, track) ||
        guessFramedAudio(looked, track) || guessAac(looked, track)) {
      tracks.push_back(track);
    }
  }
  // Opus and Vorbis, whose packets say little of themselves, are taken only
  // beside the video WebM holds, for a track nothing else named.
  const bool webmVideo = std::any_of(tracks.begin(), tracks.end(), [](const MatroskaTrack& t) {
    const MatroskaCodecRow* row = findMatroskaCodec(t.codecId);
    return row != nullptr && row->kind == StreamKind::Video && row->matroskaOnly();
  });
  for (const auto& [number, looked] : byTrack) {
    if (!webmVideo || findTrack(tracks, number) != nullptr) continue;
    MatroskaTrack track;
    track.number = number;
    if (guessOpus(looked, track) || guessVorbis(looked, track)) tracks.push_back(track);
  }
  std::sort(tracks.begin(), tracks.end(), [](const MatroskaTrack& a, const MatroskaTrack& b) { return a.number < b.number; });
  return tracks;
}
