// SPDX-License-Identifier: GPL-2.0-or-later
// A Matroska or WebM file as a container of units: its first video track
// and its first audio track that a preview can carry, their frames in file
// order, and the facts their track entries state (or, when Tracks was lost,
// what the frames' own bytes tell).
#pragma once

#include <cstddef>
#include <vector>

#include "container/container_reader.h"
#include "container/matroska/matroska_codecs.h"
#include "container/matroska/matroska_reader.h"
#include "source/input_file.h"

class MatroskaContainer : public Container {
 public:
  explicit MatroskaContainer(const InputFile& input);

  const ContainerFacts& facts() const override { return facts_; }
  bool next(ContainerUnit& unit) override;
  // How many units `next` has given: the last one given is at place
  // given() - 1, where `unitAt` reads it again.
  std::size_t given() const { return next_; }
  ContainerUnit unitAt(std::size_t index) const;

  const MatroskaContents& contents() const { return contents_; }
  // The tracks were told from the frames (Tracks was lost).
  bool tracksGuessed() const { return tracksGuessed_; }
  // The rows of the tracks taken, or null.
  const MatroskaCodecRow* videoRow() const { return videoRow_; }
  const MatroskaCodecRow* audioRow() const { return audioRow_; }
  // Their track entries (stated, or told from the frames), or null.
  const MatroskaTrack* videoTrack() const { return video_; }
  const MatroskaTrack* audioTrack() const { return audio_; }
  // The video is one a Matroska preview alone carries (VP8, VP9, AV1).
  bool matroskaOnly() const { return videoRow_ != nullptr && videoRow_->matroskaOnly(); }
  // The H.264 parameter sets were in the lost CodecPrivate and the frames
  // do not repeat them: the video is refused until `takeParameterSets`.
  bool parameterSetsLost() const { return parameterSetsLost_; }
  // The first pictures from the first keyframe, in stream form (Annex B),
  // in decode order, up to the first lost one: what a search for the lost
  // parameter sets decodes.
  std::vector<std::vector<std::uint8_t>> firstPictures(std::size_t count) const;
  // Parameter sets (Annex B) rebuilt for the frames, and the picture size
  // they state: the video is taken with them.
  void takeParameterSets(const std::vector<std::uint8_t>& annexB, std::uint32_t width, std::uint32_t height);

 private:
  struct Unit {
    std::size_t frame;  // index into the contents' frames
    StreamKind kind;
    bool lost;          // a hole stood before the frame: one or more frames went with it
    double decodeTime;
    double duration;
    // When it is shown or played, in seconds: the frame's time, or for an
    // audio frame laced without a DefaultDuration, spread evenly between
    // the times of the frames around it.
    bool timed = false;
    double time = 0.0;
  };
  void takeVideo(const MatroskaTrack& track, const MatroskaCodecRow& row);
  void takeMatroskaOnlyVideo(const MatroskaTrack& track, const MatroskaCodecRow& row);
  void takeAudio(const MatroskaTrack& track, const MatroskaCodecRow& row);
  void listUnits();
  void timeLacedAudio();

  const InputFile& input_;
  MatroskaContents contents_;
  std::vector<MatroskaTrack> tracks_;
  bool tracksGuessed_ = false;
  ContainerFacts facts_;
  const MatroskaCodecRow* videoRow_ = nullptr;
  const MatroskaCodecRow* audioRow_ = nullptr;
  const MatroskaTrack* video_ = nullptr;
  const MatroskaTrack* audio_ = nullptr;
  std::vector<Unit> units_;
  std::size_t next_ = 0;
  bool parameterSetsLost_ = false;
  fourcc lostSetsCodec_ = kCodecNull;
  std::size_t firstKeyframe_ = 0;  // index into units_ of the first keyframe read
};
