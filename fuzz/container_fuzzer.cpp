// SPDX-License-Identifier: GPL-2.0-or-later
// The containers the run reads units from, walked to their end over
// arbitrary file bytes: a Matroska/WebM file, an MP4 through its moov, and
// an MP4's media data scanned without it (with the bytes between its video
// units, as the audio search asks). Every container keeps the promises the
// run relies on: a lost unit carries no bytes, times are finite, the facts
// name a codec the table has and count no more units there than stated,
// and no unit (nor all of them together, where they cannot overlap) holds
// more bytes than the file.
//
// The first byte chooses the container; the rest is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/codec_table.h"
#include "container/matroska/matroska_container.h"
#include "container/mp4/iso_media_probe.h"
#include "container/mp4/mdat_scan.h"
#include "container/mp4/mp4_reader.h"
#include "fuzz_support.h"

namespace {

MemoryFile* input = nullptr;

enum Choice : std::uint8_t { kMatroska = 0, kMp4 = 1, kMdatWithGaps = 2, kChoices = 3 };

void checkFacts(const ContainerFacts& facts) {
  FUZZ_CHECK(facts.codec == kCodecNull || findCodec(facts.codec) != nullptr);
  FUZZ_CHECK(facts.videoUnitsThere <= facts.videoUnitsStated);
  FUZZ_CHECK(facts.audioUnitsThere <= facts.audioUnitsStated);
  FUZZ_CHECK(facts.rotation == 0 || facts.rotation == 90 || facts.rotation == 180 || facts.rotation == 270);
  FUZZ_CHECK(std::isfinite(facts.frameRate) && facts.frameRate >= 0.0);
}

// Walks `container` to its end; the total of the payloads' bytes.
std::uint64_t walk(Container& container, std::size_t size, std::size_t& units) {
  std::uint64_t bytes = 0;
  ContainerUnit unit;
  units = 0;
  while (container.next(unit)) {
    ++units;
    FUZZ_CHECK(unit.kind == StreamKind::Video || unit.kind == StreamKind::Audio || unit.kind == StreamKind::Other);
    FUZZ_CHECK(!unit.lost || unit.payload.empty());
    FUZZ_CHECK(std::isfinite(unit.time) && std::isfinite(unit.duration) && std::isfinite(unit.decodeTime));
    // A duration may be known where the time is not (a track's default).
    FUZZ_CHECK(unit.timed || unit.time == 0.0);
    FUZZ_CHECK(unit.duration >= 0.0);
    // Header stripping may put back up to a track entry's worth of bytes.
    FUZZ_CHECK(unit.payload.size() <= 2 * std::uint64_t{size});
    bytes += unit.payload.size();
  }
  // The walk is over: it stays over.
  FUZZ_CHECK(!container.next(unit));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceStandardOutput();
  input = new MemoryFile("container-input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, 1);
  const std::size_t size = split.size;
  const InputFile opened = openMemoryInput(*input, split.file, size);
  std::size_t units = 0;
  switch (split.prefix[0] % kChoices) {
    case kMatroska: {
      MatroskaContainer container(opened);
      checkFacts(container.facts());
      walk(container, size, units);
      // Each frame, and a lost unit before a video frame a hole stood before.
      FUZZ_CHECK(units <= 2 * container.contents().frames.size());
      if (container.videoRow() == nullptr) FUZZ_CHECK(container.videoTrack() == nullptr);
      break;
    }
    case kMp4: {
      const IsoMediaProbe probe = probeIsoMedia(opened);
      if (!probe.moov.found()) break;
      Mp4Reader reader(opened, probe.moov);
      checkFacts(reader.facts());
      walk(reader, size, units);
      break;
    }
    case kMdatWithGaps: {
      const IsoMediaProbe probe = probeIsoMedia(opened);
      if (probe.mediaData == kNotFound) break;
      FUZZ_CHECK(probe.mediaData <= probe.mediaEnd && probe.mediaEnd <= size);
      MdatScan scan(opened, probe.mediaData, probe.mediaEnd);
      scan.keepGaps();
      checkFacts(scan.facts());
      // Video units and the gaps between them never overlap; a length of n
      // bytes becomes a start code of four, at most 4 / n times more.
      FUZZ_CHECK(walk(scan, size, units) * scan.lengthSize() <= 4 * (probe.mediaEnd - probe.mediaData));
      break;
    }
    default:
      break;
  }
  return 0;
}
