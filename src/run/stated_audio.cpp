// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stated_audio.h"

#include "run/run_report.h"

namespace {

// Judges a header's audio by its first stream alone: that stream's format bytes and clock go to
// readWaveFormat, whose verdict is returned unchanged, and further streams only add a note.
constexpr ReportLine kFirstStreamKept{"first_audio_stream_kept", ReportTopic::Note,
                                      "The file has %u audio streams; the first, stream %02u, is kept.\n",
                                      "audio_streams stream"};

}  // namespace

StatedAudio readStatedAudio(const AviHeader& header, AudioFormat& stated) {
  // An empty list must return here, since front() below needs at least one element.
  if (!header.walked || header.audio.empty()) return StatedAudio::Damaged;
  const AviAudioStream& stream = header.audio.front();
  const StatedAudio verdict =
      readWaveFormat(stream.format.data(), static_cast<std::uint32_t>(stream.format.size()),
                     AudioStreamClock{stream.scale, stream.rate, stream.sampleSize}, stated);
  // Which stream was taken matters only when there was a choice.
  if (verdict != StatedAudio::Damaged && header.audio.size() > 1) {
    // With three streams the note gives 3 and the number of the first.
    runReport().tell(kFirstStreamKept, {static_cast<unsigned>(header.audio.size()), static_cast<unsigned>(stream.number)});
  }
  return verdict;
}
