// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/preview_audio.h"

#include <cstdio>

#include "audio/audio_codec_table.h"
#include "run/audio_vote_stage.h"
#include "run/headerless_audio_stage.h"
#include "run/stated_audio.h"

AudioFormat findPreviewAudio(const AviHeader& header, const ChunkScanner& scanner, std::uint64_t dataStart,
                             double givenRate) {
  AudioFormat stated;
  const StatedAudio verdict = readStatedAudio(header, stated);
  if (verdict == StatedAudio::Uncarried) {
    std::printf("%s", uncarriedAudioLine(stated.formatTag).c_str());
    return AudioFormat();
  }
  const AudioCodecInfo* row = verdict == StatedAudio::Carried ? findAudioCodec(codecFormatTag(stated)) : nullptr;
  if (row != nullptr && !row->statedChecked) {
    return stated;
  }
  const AudioFormat found = runAudioVote(scanner, dataStart);
  if (!found.present() && row != nullptr) return stated;
  if (!found.present() && verdict == StatedAudio::Damaged) return inferHeaderlessAudio(scanner, dataStart, givenRate);
  return found;
}
