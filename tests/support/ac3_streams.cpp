// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/ac3_streams.h"

#include "support/clips.h"

// Has ffmpeg encode a generated sine tone or silence as raw AC-3, and cuts such bytes into equal
// frames. Every parameter goes into the cached clip's name, so requests that differ never share a
// file.
Bytes ac3Stream(int sampleRate, int kbps, int channels, bool silent, int seconds) {
  const std::string name = "ac3-" + std::to_string(sampleRate) + "-" + std::to_string(kbps) + "k-" +
                           std::to_string(channels) + (silent ? "-silent" : "") + "-" + std::to_string(seconds) +
                           "s.ac3";
  const std::string source = silent ? "anullsrc=r=" + std::to_string(sampleRate)
                                    : "sine=frequency=440:sample_rate=" + std::to_string(sampleRate);
  return readFileBytes(cachedClip(name, "-f lavfi -i " + source + " -t " + std::to_string(seconds) + " -ac " +
                                            std::to_string(channels) + " -c:a ac3 -b:a " + std::to_string(kbps) +
                                            "k -f ac3"));
}

std::vector<Bytes> splitFrames(const Bytes& stream, std::size_t frameBytes) {
  std::vector<Bytes> frames;
  // Only whole frames are taken, so a short tail is dropped: 10 bytes cut by 4 give frames at 0
  // and 4. frameBytes must be above zero for the loop to advance.
  for (std::size_t at = 0; at + frameBytes <= stream.size(); at += frameBytes) {
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  }
  return frames;
}
