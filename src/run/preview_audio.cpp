// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/preview_audio.h"

#include "audio/audio_codec_table.h"
#include "run/audio_vote_stage.h"
#include "run/headerless_audio_stage.h"
#include "run/report_lines.h"
#include "run/run_report.h"
#include "run/stated_audio.h"

namespace {

// The first value is the finished sentence itself, so the text is a bare %s; the format tag and
// its source follow as values of their own.
constexpr ReportLine kUncarried{"audio_uncarried", ReportTopic::Audio, "%s", "text format_tag how"};

}  // namespace

AudioFormat findPreviewAudio(const AviHeader& header, const ChunkScanner& scanner, std::uint64_t dataStart,
                             double givenRate) {
  AudioFormat stated;
  const StatedAudio verdict = readStatedAudio(header, stated);
  // An uncarried format ends the search here: no vote is run to look for another sound.
  if (verdict == StatedAudio::Uncarried) {
    runReport().tell(kUncarried, {uncarriedAudioLine(stated.formatTag), stated.formatTag, "header"});
    return AudioFormat();
  }
  // The row stays null unless the verdict is Carried and the table knows the tag. A row without
  // statedChecked is taken at the header's word, which saves the vote.
  const AudioCodecInfo* row = verdict == StatedAudio::Carried ? findAudioCodec(codecFormatTag(stated)) : nullptr;
  if (row != nullptr && !row->statedChecked) {
    runReport().tell(kAudioSource, {"header"});
    return stated;
  }
  const AudioFormat found = runAudioVote(scanner, dataStart);
  // A checked format stands only when the vote finds nothing; otherwise the vote's format is
  // returned in its place.
  if (!found.present() && row != nullptr) {
    runReport().tell(kAudioSource, {"header"});
    return stated;
  }
  if (!found.present() && verdict == StatedAudio::Damaged) return inferHeaderlessAudio(scanner, dataStart, givenRate);
  if (found.present()) runReport().tell(kAudioSource, {row != nullptr ? "header, checked by its frames" : "frames"});
  return found;
}
