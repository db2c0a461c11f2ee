// The frame rate an MPEG-4 video stream states: its video object layer
// gives the clock's resolution and maybe a fixed picture duration, and each
// picture header the time it shows. Gathered picture by picture while
// reading ahead, and trusted only when it is complete and agrees.
#pragma once

#include <cstdint>
#include <map>

// The timing fields of a video object layer header, and the picture size it
// states. `complete` is set only when the header parsed to its end with every
// marker bit right.
struct VolTiming {
  bool complete = false;
  std::uint32_t resolution = 0;       // vop_time_increment_resolution, ticks per second
  bool fixedRate = false;             // fixed_vop_rate
  std::uint32_t fixedIncrement = 0;   // fixed_vop_time_increment, ticks per picture
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The time fields of one picture (VOP) header.
struct VopTiming {
  std::uint32_t moduloSeconds = 0;  // modulo_time_base: seconds since the time base
  std::uint32_t increment = 0;      // vop_time_increment, ticks into that second
  bool afterGroup = false;          // a group-of-VOP header (a new time base) came before it
};

// Pairs of consecutive pictures needed before their timing is believed, and
// the share of them that must give the same duration.
constexpr std::uint32_t kTimingPairs = 16;
constexpr double kTimingAgreement = 0.9;

class Mpeg4TimingEvidence {
 public:
  Mpeg4TimingEvidence() = default;
  virtual ~Mpeg4TimingEvidence() = default;

  // A layer header in a sound chunk. The first complete one sets the clock;
  // a later one whose timing differs makes the evidence unusable.
  void layer(const VolTiming& vol);
  // A sound video chunk; `vop` is null when no picture header could be read
  // from it, which ends the run of consecutive pictures.
  void picture(const VopTiming* vop);
  // A damaged chunk: the next picture is not consecutive with the last.
  void damaged() { havePrevious_ = false; }

  bool enough() const;
  // Frames per second, or 0 when the evidence does not hold for a run at
  // this picture size.
  double framesPerSecond(std::uint32_t width, std::uint32_t height) const;

 private:
  bool haveLayer_ = false;
  bool conflict_ = false;
  VolTiming vol_;
  bool havePrevious_ = false;
  VopTiming previous_;
  std::uint32_t pairs_ = 0;
  std::map<std::uint64_t, std::uint32_t> durations_;  // ticks between pictures -> pairs
};
