// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stated_audio.h"

#include <cstdio>

#include "audio/audio_codec_table.h"
#include "audio/wave_format.h"
#include "run/detection_votes.h"
#include "run/headerless_audio_stage.h"
#include "run/report_lines.h"
#include "run/run_report.h"

namespace {

constexpr ReportLine kFirstStreamKept{"first_audio_stream_kept", ReportTopic::Note,
                                      "The file has %u audio streams; the first, stream %02u, is kept.\n",
                                      "audio_streams stream"};
constexpr ReportLine kUncarried{"audio_uncarried", ReportTopic::Audio, "%s", "text format_tag how"};

}  // namespace

AudioFormat settleAudio(const AviHeader& header, const ChunkScanner& scanner, std::uint64_t dataStart,
                        double givenRate) {
  AudioFormat stated;
  StatedAudio verdict = StatedAudio::Damaged;
  if (header.walked && !header.audio.empty()) {
    const AviAudioStream& stream = header.audio.front();
    verdict = readWaveFormat(stream.format.data(), static_cast<std::uint32_t>(stream.format.size()),
                             AudioStreamClock{stream.scale, stream.rate, stream.sampleSize}, stated);
    // Which stream was taken matters only when there was a choice.
    if (verdict != StatedAudio::Damaged && header.audio.size() > 1) {
      runReport().tell(kFirstStreamKept, {static_cast<unsigned>(header.audio.size()), static_cast<unsigned>(stream.number)});
    }
  }
  if (verdict == StatedAudio::Uncarried) {
    runReport().tell(kUncarried, {uncarriedAudioLine(stated.formatTag), stated.formatTag, "header"});
    return AudioFormat();
  }
  const AudioCodecInfo* row = verdict == StatedAudio::Carried ? findAudioCodec(codecFormatTag(stated)) : nullptr;
  if (row != nullptr && !row->statedChecked) {
    runReport().tell(kAudioSource, {"header"});
    return stated;
  }
  const AudioFormat found = runAudioVote(scanner, dataStart);
  if (!found.present() && row != nullptr) {
    runReport().tell(kAudioSource, {"header"});
    return stated;
  }
  if (!found.present() && verdict == StatedAudio::Damaged) return inferHeaderlessAudio(scanner, dataStart, givenRate);
  if (found.present()) runReport().tell(kAudioSource, {row != nullptr ? "header, checked by its frames" : "frames"});
  return found;
}
