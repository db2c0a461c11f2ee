// SPDX-License-Identifier: GPL-2.0-or-later
// The media data of an MP4 whose index (moov box) is lost, read without
// it: H.264 samples are NAL units behind lengths (of 4 bytes, or 2 or 1
// where avcC said so or the data shows it), with audio frames
// between runs of them. A unit is taken when its length and NAL header are
// plausible, its last byte holds the stop bit and, for a slice, its header
// names the stream's PPS and the frame number the stream is at. After
// anything else (audio, a hole) the scan takes up the units again at such
// a slice that the stream's next slice follows, or at another unit that a
// plausible one follows. Units are gathered into pictures (access units) by
// the NAL types and the slices' first macroblock; a picture after a lost
// reference picture or a hole waits for the next IDR picture. The picture
// size and rate come from a sequence parameter set in the data (encoders
// that repeat their headers in every keyframe), or from the parameter sets
// a damaged index still holds; once they are known, a slice's whole header
// must read under them. The bytes between runs of video units (the
// audio) are yielded raw when asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "container/container_reader.h"
#include "source/h264_pps.h"
#include "source/h264_sps.h"
#include "source/input_file.h"

class MdatScan : public Container {
 public:
  // Scans the media data from `from` to `end` of `input` (which must
  // outlive the scan). The facts come from `knownSets` (an SPS and a PPS in
  // Annex B form, from what survived of the index), else from the first SPS
  // and PPS found in the data. The units' length fields have `lengthSize`
  // bytes (1, 2 or 4, from avcC); with any other value the size is judged
  // from the data: 4, else 2, else 1, the first under which units follow on.
  MdatScan(const InputFile& input, std::uint64_t from, std::uint64_t end,
           const std::vector<std::uint8_t>& knownSets = {}, std::uint8_t lengthSize = 0);

  // Moves the scan to the first slice of an IDR picture from where it
  // stands (within its first 64 MiB), one that others follow; false (the
  // scan as it was) when there is none. Where no parameter sets tell what a slice must state, other
  // bytes (sound) pass for slices, and a scan that follows them may step
  // over a keyframe.
  bool startAtKeyframe();
  // The size of the units' length fields the scan reads.
  std::uint32_t lengthSize() const { return lengthSize_; }

  // Whether an SPS and a PPS were found, so that pictures decode.
  bool parameterSetsFound() const { return !facts_.videoForm.parameterSets.empty() && facts_.width != 0; }
  const ContainerFacts& facts() const override { return facts_; }
  bool next(ContainerUnit& unit) override;
  std::vector<ByteStretch> takeDamage() override { return std::exchange(damage_, {}); }
  // From now on also yields the bytes between runs of video units (where
  // the audio frames lie) as audio units of those bytes, raw; lost where a
  // hole is among them.
  void keepGaps() { keepGaps_ = true; }
  // Whether whole sound frames begin at the bytes given (as many as are
  // there, up to a frame's length): a slice that sound follows, and no
  // unit, is taken only when they do. Set before the first `next`.
  using SoundJudge = std::function<bool(const std::uint8_t* bytes, std::size_t length)>;
  void judgeSoundWith(SoundJudge judge) { soundJudge_ = std::move(judge); }
  // Slices judged by their first fields only, not by their whole header:
  // for parameter sets on trial, which the decodes judge (a header that
  // reads whole under the true sets may not under a near candidate's).
  // Set before the first `next`.
  void judgeSliceStartsOnly() { wholeHeaders_ = false; }
  // Whether the unit `next` gave last is the gap after the last video unit,
  // which the end of the data cuts (its last frame may be cut).
  bool gaveTrailingGap() const { return trailingGiven_; }
  // Where the bytes of the last gap `next` gave begin in the input.
  std::uint64_t lastGapAt() const { return lastGapAt_; }

  struct Nal {
    std::uint64_t offset = 0;  // of its length field
    std::uint32_t length = 0;  // of the unit, its header included
    std::uint8_t header = 0;
    bool firstMb = false;      // a slice whose first_mb_in_slice is 0
    bool afterGap = false;     // the scan came to it past bytes that were no unit
    bool afterHole = false;    // those bytes held zeros no stream holds: damage
    bool frameNumRead = false; // a slice whose frame_num was read
    std::uint32_t frameNum = 0;
    bool gapBefore = false;    // bytes passed over, from gapFrom, not yet yielded
    std::uint64_t gapFrom = 0;
  };

 private:
  bool nextUnit(ContainerUnit& unit);
  // Whether a unit this scan takes begins at `at`; with `cutAllowed`, also
  // one that the end of the data cuts.
  bool plausibleAt(std::uint64_t at, Nal& nal, bool cutAllowed = false) const;
  bool chainAt(std::uint64_t at, Nal& nal) const;
  // Whether a unit is free of the byte patterns that emulation prevention
  // keeps out of every unit (a length read from other bytes, sound or runs
  // of units, spans some), and a parameter set parses.
  bool readsAsUnit(const Nal& nal) const;
  // A slice within reach of `from` that carries `frameNum` (when known),
  // or is an IDR picture's.
  bool sliceWithin(std::uint64_t from, bool frameNumKnown, std::uint32_t frameNum) const;
  // Whether a length field of this scan's size may open at `field` (the
  // resync's cheap prefilter).
  bool opensLength(const std::uint8_t* field) const;
  // The first slice within the reach of the sound between two pictures
  // from `from` on, before the facts are known.
  bool sliceAfterSound(std::uint64_t from, Nal& slice) const;
  // Sets lengthSize_ from the data near its start.
  void judgeLengthSize();
  // The next unit from `at_` on; false at the end of the data.
  bool nextNal(Nal& nal);
  // Where the units go on from `from`; `holed` tells whether the bytes
  // passed over hold a run of zeros.
  std::uint64_t resync(std::uint64_t from, bool& holed) const;
  // Follows frame_num over the pictures: false when the picture whose first
  // slice is `slice` comes after a lost one.
  bool followsOn(const Nal& slice);
  // Whether a slice found by the resync carries the frame_num the stream
  // is at (an IDR picture, or any while it is not known, always does).
  bool expected(const Nal& slice) const;
  void readFacts(const std::vector<std::uint8_t>& knownSets);
  // The first SPS and PPS in the data (a PPS right after its SPS); the scan
  // then starts at that SPS.
  void findParameterSets(std::vector<std::uint8_t>& sps, std::vector<std::uint8_t>& pps);
  // What the parameter sets taken tell the scan, kept to undo a trial.
  struct SetFacts {
    H264Sps sps;
    H264Pps pps;
    bool headersKnown;
    std::uint32_t ppsId;
    bool ppsKnown;
    std::uint32_t log2MaxFrameNum;
    bool separateColourPlane;
    std::uint32_t macroblocks;
    std::uint16_t width, height;
    double frameRate;
  };
  SetFacts setFacts() const;
  void restoreSetFacts(const SetFacts& set);
  // Whether the units from `at` on (parameter sets found just before)
  // lead to the slice of an IDR picture, or to the end of the data.
  bool opensKeyframe(std::uint64_t at) const;
  // Takes an SPS or PPS unit (from its NAL header) as the stream's, when
  // none of its kind was taken and it reads.
  bool takeParameterSet(const std::uint8_t* unit, std::size_t length, std::vector<std::uint8_t>& sps,
                        std::vector<std::uint8_t>& pps);

  const InputFile& input_;
  std::uint64_t from_;
  std::uint64_t end_;
  std::uint64_t at_;
  std::uint32_t lengthSize_ = 4;
  bool synced_ = false;
  bool havePending_ = false;
  bool keepGaps_ = false;
  SoundJudge soundJudge_;
  std::uint64_t unitsEnd_ = 0;  // where the last unit taken ends
  // Damage met since the last takeDamage: stretches passed over that held
  // zeros, and units whose bytes held them.
  std::vector<ByteStretch> damage_;
  bool trailingGiven_ = false;
  bool ended_ = false;  // next gave false: the data is read
  std::uint64_t lastGapAt_ = 0;
  // From the parameter sets, once found: what a slice header must state.
  std::uint32_t macroblocks_ = 0;
  std::uint32_t ppsId_ = 0;
  bool ppsKnown_ = false;
  std::uint32_t log2MaxFrameNum_ = 0;  // 0 until an SPS is read
  bool separateColourPlane_ = false;
  // Both sets parsed: a slice's whole header must read under them.
  H264Sps sps_;
  H264Pps pps_;
  bool headersKnown_ = false;
  bool wholeHeaders_ = true;
  // The frame_num the next picture must carry (the last reference
  // picture's plus 1): a picture that carries another follows a lost
  // reference picture.
  bool frameNumKnown_ = false;
  std::uint32_t expectedFrameNum_ = 0;
  Nal pending_;
  ContainerFacts facts_;
};
