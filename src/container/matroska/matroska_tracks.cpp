// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_tracks.h"

#include "container/matroska/matroska_ids.h"

namespace {

// Copies the bytes out, so the track owns its data and does not depend on the buffer behind
// `body`.
std::vector<std::uint8_t> bytesOf(const EbmlBytes& body) {
  return std::vector<std::uint8_t>(body.data(), body.data() + body.size());
}

// Takes the whole body as one number. On failure `value` keeps what it held, and the false
// returned here is passed up through the enclosing walks until readTracks fails too.
bool readUnsigned(const EbmlBytes& body, std::uint64_t& value) {
  const std::optional<std::uint64_t> read = body.unsignedAt(0, body.size());
  if (read) value = *read;
  return read.has_value();
}

bool readVideo(const EbmlBytes& body, MatroskaTrack& track) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id == kPixelWidthId) return readUnsigned(child, track.pixelWidth);
    if (id == kPixelHeightId) return readUnsigned(child, track.pixelHeight);
    return true;
  });
}

// The defaults go in before the walk, so children that are present overwrite them. An empty Audio
// element gives 8000 Hz and one channel, while a track with no Audio element at all keeps zero for
// both.
bool readAudio(const EbmlBytes& body, MatroskaTrack& track) {
  track.samplingFrequency = kDefaultSamplingFrequency;
  track.channels = kDefaultChannels;
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id == kSamplingFrequencyId) {
      const std::optional<double> rate = child.floatAt(0, child.size());
      if (rate) track.samplingFrequency = *rate;
      return rate.has_value();
    }
    if (id == kChannelsId) return readUnsigned(child, track.channels);
    if (id == kBitDepthId) return readUnsigned(child, track.bitDepth);
    return true;
  });
}

bool readCompression(const EbmlBytes& body, MatroskaTrack& track) {
  // Set before any child is read: a ContentCompression without children still marks the track as
  // compressed, with the algorithm left at 0.
  track.compressed = true;
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id == kContentCompAlgoId) return readUnsigned(child, track.compressionAlgorithm);
    if (id == kContentCompSettingsId) track.compressionSettings = bytesOf(child);
    return true;
  });
}

// Two nested walks, one over the encodings and one over the children of each. Anything other than
// a ContentCompression is passed over without failing the track.
bool readContentEncodings(const EbmlBytes& body, MatroskaTrack& track) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& encoding) {
    if (id != kContentEncodingId) return true;
    return walkChildren(encoding, [&](std::uint32_t inner, const EbmlBytes& child) {
      return inner != kContentCompressionId || readCompression(child, track);
    });
  });
}

bool readTrackEntry(const EbmlBytes& body, MatroskaTrack& track) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    switch (id) {
      case kTrackNumberId:
        return readUnsigned(child, track.number);
      case kTrackUidId:
        return readUnsigned(child, track.uid);
      case kTrackTypeId:
        return readUnsigned(child, track.type);
      case kDefaultDurationId:
        return readUnsigned(child, track.defaultDurationNs);
      case kCodecDelayId:
        return readUnsigned(child, track.codecDelayNs);
      case kCodecIdId:
        // A CodecID that cannot be read becomes an empty string and the entry goes on, whereas an
        // unreadable number fails it.
        track.codecId = child.stringAt(0, child.size()).value_or("");
        return true;
      case kCodecPrivateId:
        track.codecPrivate = bytesOf(child);
        return true;
      case kVideoId:
        return readVideo(child, track);
      case kAudioId:
        return readAudio(child, track);
      case kContentEncodingsId:
        return readContentEncodings(child, track);
      default:
        return true;
    }
  });
}

}  // namespace

bool readTracks(const EbmlBytes& body, std::vector<MatroskaTrack>& tracks) {
  return walkChildren(body, [&](std::uint32_t id, const EbmlBytes& child) {
    if (id != kTrackEntryId) return true;
    MatroskaTrack track;
    // Zero is the field's initial value, so a missing TrackNumber and a stated 0 are refused
    // alike. The entry is built in a local and appended only once whole, so a half-read track
    // never reaches `tracks`.
    if (!readTrackEntry(child, track) || track.number == 0) return false;
    tracks.push_back(std::move(track));
    return true;
  });
}

// With duplicate numbers the first entry wins. The pointer refers into `tracks` itself, so adding
// to the vector may leave it dangling.
const MatroskaTrack* findTrack(const std::vector<MatroskaTrack>& tracks, std::uint64_t number) {
  for (const MatroskaTrack& track : tracks) {
    if (track.number == number) return &track;
  }
  return nullptr;
}
