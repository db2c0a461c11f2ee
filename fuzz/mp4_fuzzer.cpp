// SPDX-License-Identifier: GPL-2.0-or-later
// The ISO media probe and the MP4 reader over arbitrary file bytes: a moov
// found lies inside the file; every unit read lies inside it too, counted
// as the facts say (video one per sample, PCM audio joined); a lost unit
// carries no bytes. Without a moov the media data scan yields pictures in
// Annex B form, each no larger than the data scanned; the slice headers of
// its first pictures and x264's settings read from them stay in range.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/mp4/iso_media_probe.h"
#include "container/mp4/mdat_scan.h"
#include "container/mp4/mp4_reader.h"
#include "fuzz_support.h"
#include "source/h264_slice_layout.h"
#include "source/x264_settings.h"

namespace {

MemoryFile* input = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("mp4-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const InputFile opened = openMemoryInput(*input, data, size);
  const IsoMediaProbe probe = probeIsoMedia(opened);
  if (!probe.moov.found()) {
    if (probe.mediaData == kNotFound) return 0;
    FUZZ_CHECK(probe.isoMedia && probe.mediaData <= probe.mediaEnd && probe.mediaEnd <= size);
    MdatScan scan(opened, probe.mediaData, probe.mediaEnd);
    ContainerUnit unit;
    std::uint64_t bytes = 0;
    std::vector<std::vector<std::uint8_t>> firstPictures;
    while (scan.next(unit)) {
      if (!unit.lost && firstPictures.size() < 30) firstPictures.push_back(unit.payload);
      FUZZ_CHECK(unit.kind == StreamKind::Video);
      FUZZ_CHECK(unit.lost ? unit.payload.empty()
                           : unit.payload.size() >= 5 && unit.payload[0] == 0 && unit.payload[1] == 0 &&
                                 unit.payload[2] == 0 && unit.payload[3] == 1);
      bytes += unit.payload.size();
    }
    // Each unit of L bytes behind a length of n bytes (n + L in the data)
    // becomes a start code and its bytes (4 + L), at most 4 / n times more.
    FUZZ_CHECK(bytes * scan.lengthSize() <= 4 * (probe.mediaEnd - probe.mediaData));
    const H264SliceLayout layout = readH264SliceLayout(firstPictures);
    FUZZ_CHECK(layout.log2MaxFrameNum >= 4 && layout.log2MaxFrameNum <= 16);
    FUZZ_CHECK(layout.picOrderCntType == 2 || (layout.log2MaxPicOrderCntLsb >= 4 && layout.log2MaxPicOrderCntLsb <= 16));
    FUZZ_CHECK(layout.picInitQpLow >= 0 && layout.picInitQpHigh <= 51);
    if (!firstPictures.empty()) findX264Settings(firstPictures[0].data(), firstPictures[0].size());
    FUZZ_CHECK(scan.lengthSize() == 1 || scan.lengthSize() == 2 || scan.lengthSize() == 4);
    // Taken up at the first keyframe, as a file that lost its start is.
    MdatScan keyed(opened, probe.mediaData, probe.mediaEnd);
    if (keyed.startAtKeyframe()) {
      bool first = true;
      while (keyed.next(unit)) {
        if (first && !unit.lost) FUZZ_CHECK(unit.keyframe);
        first = false;
      }
    }
    return 0;
  }
  FUZZ_CHECK(probe.isoMedia);
  FUZZ_CHECK(probe.moov.offset < size && probe.moov.size <= size - probe.moov.offset);
  Mp4Reader reader(opened, probe.moov);
  const ContainerFacts& facts = reader.facts();
  FUZZ_CHECK(facts.videoUnitsThere <= facts.videoUnitsStated);
  FUZZ_CHECK(facts.audioUnitsThere <= facts.audioUnitsStated);
  std::uint64_t video = 0, audio = 0, bytes = 0;
  ContainerUnit unit;
  while (reader.next(unit)) {
    ++(unit.kind == StreamKind::Video ? video : audio);
    if (unit.lost) FUZZ_CHECK(unit.payload.empty());
    bytes += unit.payload.size();
  }
  FUZZ_CHECK(video == (reader.hasVideo() ? facts.videoUnitsThere : 0));
  FUZZ_CHECK(audio <= facts.audioUnitsThere);
  // Units may overlap in a forged index, but none reaches past the end.
  FUZZ_CHECK(video + audio == 0 || bytes <= (video + audio) * std::uint64_t{size});
  return 0;
}
