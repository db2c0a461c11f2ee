// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stated_audio.h"

#include <cstdio>

#include "audio/audio_codec_table.h"
#include "audio/wave_format.h"
#include "run/detection_votes.h"
#include "run/headerless_audio_stage.h"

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
      std::printf("The file has %u audio streams; the first, stream %02u, is kept.\n",
                  static_cast<unsigned>(header.audio.size()), static_cast<unsigned>(stream.number));
    }
  }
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
