// SPDX-License-Identifier: GPL-2.0-or-later
// The report lines several stages of the run tell alike: each line's name,
// topic, console text and values once.
#pragma once

#include "common/report.h"

inline constexpr ReportLine kBlankLine{"blank", ReportTopic::Note, "\n", ""};

// The codec row's own announcement, printed as it stands.
inline constexpr ReportLine kCodecAnnounced{"codec", ReportTopic::Codec, "%s", "announcement name source"};

// The picture size and the frame rate, and how they were found.
inline constexpr ReportLine kSizeGiven{"size_given", ReportTopic::PictureSize,
                                       "Using command-line input resolution %d x %d.\n", "width height how"};
// How the picture size is found: told ahead of the size itself.
inline constexpr ReportLine kSizeFound{"size_source", ReportTopic::PictureSize, nullptr, "how"};
inline constexpr ReportLine kRateGiven{"rate_given", ReportTopic::FrameRate,
                                       "Using command-line input framerate %f frames per second.\n", "fps how"};
inline constexpr ReportLine kRateIs{"rate", ReportTopic::FrameRate, "Framerate is %f frames per second.\n", "fps how"};
inline constexpr ReportLine kRateDefault{"rate_default", ReportTopic::FrameRate,
                                         "Using default framerate of 24.5 frames per second.\n", "fps how"};

// How the audio format is found, when the copy tells the format itself.
inline constexpr ReportLine kAudioSource{"audio_source", ReportTopic::Audio, nullptr, "how"};
// The AVI and container copies' lines of the audio.
inline constexpr ReportLine kAudioDetected{"audio", ReportTopic::Audio,
                                           "Audio stream detected: Codec %s, bitrate %d, samplerate %d.\n\n",
                                           "format bitrate sample_rate"};
inline constexpr ReportLine kAudioNotDetected{"audio_none", ReportTopic::Audio, "Audio stream not detected.\n\n",
                                              "format how"};
inline constexpr ReportLine kAudioNotAsked{"audio_not_asked", ReportTopic::Audio,
                                           "Audio extraction not enabled.\n\n", "format how"};

inline constexpr ReportLine kVideoRefused{"video_refused", ReportTopic::Refusal, "%s\n", "text"};
inline constexpr ReportLine kSetsMissing{
    "parameter_sets_missing", ReportTopic::Note,
    "The first keyframe lacks its parameter sets, and no chunk before it holds them.\n", ""};

// A hole's offset and length in the input, and whether it lies inside the
// chunk before it (which it cut short).
// Keyframes that do not decode under the codec and size chosen.
inline constexpr ReportLine kNoDecode{"keyframes_do_not_decode", ReportTopic::Refusal,
                               "The keyframes do not decode as %s at %d x %d; the file may be in another codec.\n",
                               "codec width height"};
inline constexpr ReportLine kHole{"hole", ReportTopic::Hole, nullptr, "offset length inside_chunk"};

// The AVI and container copies' end: the line that ends the progress line,
// and the counters.
inline constexpr ReportLine kCopyEnd{"copied", ReportTopic::Counters, "\n",
                                     "key_kept key_skipped delta_kept delta_skipped audio_kept audio_skipped "
                                     "movie_bytes frames_kept seconds_kept frames_skipped"};
inline constexpr ReportLine kNothingKept{"nothing_kept", ReportTopic::Refusal,
                                         "No frame could be kept, so no preview was written.\n", ""};
// The AVI preview's movie data: the frames and sound kept, as -s counts them.
inline constexpr ReportLine kMovieData{"movie_data", ReportTopic::Note, "%llu bytes (%f MB) of movie data written.\n",
                                "bytes megabytes"};
inline constexpr ReportLine kBytesWritten{"movie_data", ReportTopic::Note, "%llu bytes (%f MB) written.\n",
                                          "bytes megabytes"};
inline constexpr ReportLine kWriteFailed{"output_failed", ReportTopic::Refusal,
                                         "\nWriting output file %s failed: %s\n", "path cause"};
inline constexpr ReportLine kOutputFailed{"output_failed", ReportTopic::Refusal, "Writing output file %s failed: %s\n",
                                          "path cause"};
inline constexpr ReportLine kPreviewWritten{"preview", ReportTopic::Output, nullptr, "preview"};
