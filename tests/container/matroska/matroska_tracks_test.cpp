// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/matroska_tracks.h"

#include <gtest/gtest.h>

#include "container/matroska/matroska_ids.h"
#include "support/ebml_builder.h"

namespace {

// Lays out TrackEntry elements byte by byte, hands them to readTracks and checks the MatroskaTrack
// values that come back, the lookup by number and the refusals. The parser takes an EbmlBytes,
// which view makes from a buffer's pointer and length. Entries are passed side by side, with no
// master element around them. A refused call may have filled the list in part, so the list is
// cleared before it is used again.
EbmlBytes view(const Bytes& bytes) { return EbmlBytes(bytes.data(), bytes.size()); }

}  // namespace

TEST(MatroskaTracks, ReadsCompressionDelayAndTheAudioDefaults) {
  // mkvmerge's header stripping: the bytes left out of every frame's front.
  const Bytes encodings = ebml::master(
      kContentEncodingsId,
      {ebml::master(kContentEncodingId, {ebml::master(kContentCompressionId, {ebml::uintElement(kContentCompAlgoId, 3),
                                                                             ebml::element(kContentCompSettingsId, {0x0B, 0x77})})})});
  const Bytes entry = ebml::master(kTrackEntryId, {ebml::uintElement(kTrackNumberId, 3), ebml::uintElement(kTrackTypeId, 2),
                                                   ebml::stringElement(kCodecIdId, "A_AC3"), ebml::uintElement(kCodecDelayId, 6500000),
                                                   ebml::element(kAudioId, {}), encodings});
  // The Void element behind the entry has to be passed over: it is neither a track nor damage, so
  // the call succeeds and lists one track.
  const Bytes body = ebml::join({entry, ebml::element(kVoidId, {0, 0})});
  std::vector<MatroskaTrack> tracks;
  ASSERT_TRUE(readTracks(view(body), tracks));
  ASSERT_EQ(tracks.size(), 1u);
  const MatroskaTrack& track = tracks[0];
  EXPECT_EQ(track.number, 3u);
  EXPECT_EQ(track.codecDelayNs, 6500000u);
  EXPECT_TRUE(track.compressed);
  EXPECT_EQ(track.compressionAlgorithm, kCompressionHeaderStripping);
  EXPECT_EQ(track.compressionSettings, (Bytes{0x0B, 0x77}));
  // An Audio element that states nothing: 8000 Hz, one channel.
  EXPECT_EQ(track.samplingFrequency, kDefaultSamplingFrequency);
  EXPECT_EQ(track.channels, kDefaultChannels);
  // The lookup goes by the stated track number, not by position: number 3 sits at index 0, and
  // number 1 finds nothing.
  EXPECT_EQ(findTrack(tracks, 3), &tracks[0]);
  EXPECT_EQ(findTrack(tracks, 1), nullptr);
}

TEST(MatroskaTracks, RefusesAnEntryWithoutNumberOrCut) {
  const Bytes numbered = ebml::master(kTrackEntryId, {ebml::uintElement(kTrackNumberId, 1), ebml::stringElement(kCodecIdId, "V_VP9")});
  const Bytes unnumbered = ebml::master(kTrackEntryId, {ebml::stringElement(kCodecIdId, "V_VP8")});
  std::vector<MatroskaTrack> tracks;
  EXPECT_FALSE(readTracks(view(ebml::join({numbered, unnumbered})), tracks));
  Bytes cut = ebml::join({numbered, numbered});
  // The lost byte is the last one of the second entry, whose stated size now reaches one byte past
  // the buffer. The whole entry in front of it does not save the call.
  cut.pop_back();
  tracks.clear();
  EXPECT_FALSE(readTracks(view(cut), tracks));
  // A bad float (three bytes) in a track's Audio is no track either.
  const Bytes badRate = ebml::master(
      kTrackEntryId, {ebml::uintElement(kTrackNumberId, 2), ebml::master(kAudioId, {ebml::element(kSamplingFrequencyId, {1, 2, 3})})});
  tracks.clear();
  EXPECT_FALSE(readTracks(view(badRate), tracks));
}
