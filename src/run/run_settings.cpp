// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/run_settings.h"

// The record is built on the first call and shared by reference.
RunSettings& runSettings() {
  static RunSettings settings;
  return settings;
}

void useAudioFormat(RunSettings& settings, const AudioFormat& format) {
  settings.audioFormat = format;
  settings.audioDetected = format.present();
  // An absent format zeroes both rates, so nothing from an earlier call lingers.
  settings.audioBitrate = format.present() ? format.reportedBitrate : 0;
  settings.audioSampleRate = format.present() ? static_cast<std::int32_t>(format.sampleRate) : 0;
}
