// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/mdat_scan.h"

#include <algorithm>

#include "common/codec_table.h"
#include "container/mp4/iso_box.h"
#include "source/exp_golomb_reader.h"
#include "source/h264_nal_units.h"
#include "source/h264_pps.h"
#include "source/h264_reference_marking.h"
#include "source/h264_sps.h"

namespace {

// Length fields of 4 bytes (what every common muxer writes), else of 2 or
// 1 (avcC's lengthSizeMinusOne allows them), in the order they are tried.
constexpr std::uint32_t kLengthSizes[] = {4, 2, 1};
// The most bytes of a length field.
constexpr std::uint32_t kMostLengthBytes = 4;
// Units that follow one another, each plausible, that tell a length size
// where nothing states it.
constexpr int kJudgedChain = 8;
// The longest unit taken: a keyframe of a high-rate 4K stream is a few MiB.
constexpr std::uint32_t kMaxNalLength = 16u << 20;
constexpr std::uint8_t kForbiddenBit = 0x80;
constexpr std::uint8_t kRefIdcMask = 0x60;
constexpr std::uint8_t kFirstMbBit = 0x80;  // ue(v) first_mb_in_slice = 0 is the single bit 1
// What is read of a unit to judge it: its length, its header and the start
// of a slice header (first_mb_in_slice, slice_type, pic_parameter_set_id).
constexpr std::uint32_t kJudgedBytes = kMostLengthBytes + 1 + 16;
// What is read of a slice to judge its whole header: more than any header
// holds, so that a unit this short is judged whole.
constexpr std::uint32_t kHeaderJudgedBytes = 514;
constexpr std::uint32_t kMaxSliceType = 9;
// slice_type: 0 P, 1 B, 2 I, 3 SP, 4 SI, and the same plus 5.
constexpr std::uint32_t kSliceTypeKinds = 5;
constexpr std::uint32_t kSliceI = 2;
constexpr std::uint32_t kSliceSi = 4;
constexpr std::uint32_t kMaxPpsId = 255;
constexpr std::uint32_t kMaxMacroblocks = 139264;  // level 6.2's frame size
constexpr std::uint8_t kNalAccessUnitDelimiter = 9;
constexpr std::uint8_t kNalFiller = 12;
constexpr std::uint32_t kAccessUnitDelimiterLength = 2;
// The units (SEI, delimiters, more sets) that may stand between the
// parameter sets and the keyframe they open.
constexpr int kUnitsBeforeKeyframe = 8;
// The longest parameter set taken.
constexpr std::uint32_t kMaxParameterSetLength = 4096;
// The resync reads the data in windows of this size.
constexpr std::uint32_t kResyncWindow = 1u << 20;
// How far past a slice the next one is looked for: the audio frames that
// stand between two pictures (a second of AAC at 128 kbit/s).
constexpr std::uint32_t kAudioGapReach = 16u << 10;
// What the sound judge is given: more than the longest sound frame.
constexpr std::uint32_t kSoundJudgedBytes = 8192;
// Where the facts are looked for: the first parameter sets lie near the
// start of the data.
constexpr std::uint64_t kFactsReach = 64u << 20;
// Four zeros in a row never stand inside a unit (emulation prevention): a
// unit that holds them was hit by the damage.
constexpr std::uint32_t kLostZeroRun = 4;
// After two zero bytes a unit never holds a byte up to this.
constexpr std::uint8_t kLargestEmulatedByte = 2;
// Zeros between units that audio frames do not hold: a hole the damage
// made, which may have taken a reference picture whose frame_num the next
// picture found happens to follow.
constexpr std::uint32_t kHoleZeroRun = 64;
// The longest run of bytes between video units yielded as audio: more
// than a second of sound between two pictures is no interleaving.
constexpr std::uint64_t kMaxGapBytes = 1u << 20;

// The NAL header of a unit this scan takes: the forbidden bit clear, a type
// that streams carry, and the nal_ref_idc the type requires.
bool plausibleHeader(std::uint8_t header) {
  if (header & kForbiddenBit) return false;
  const std::uint8_t type = header & kNalTypeMask;
  const bool referenced = (header & kRefIdcMask) != 0;
  switch (type) {
    case kNalSlice: return true;
    case kNalSliceIdr:
    case kNalSps:
    case kNalPps: return referenced;
    case kNalSei:
    case kNalAccessUnitDelimiter:
    case kNalFiller: return !referenced;
    default: return false;
  }
}

// Parameter sets are short, and an access unit delimiter is its header
// and one byte: other lengths are read from other bytes.
bool plausibleLength(std::uint8_t header, std::uint32_t length) {
  const std::uint8_t type = header & kNalTypeMask;
  if (type == kNalSps || type == kNalPps) return length <= kMaxParameterSetLength;
  if (type == kNalAccessUnitDelimiter) return length == kAccessUnitDelimiterLength;
  return true;
}

bool isSlice(std::uint8_t header) {
  const std::uint8_t type = header & kNalTypeMask;
  return type == kNalSlice || type == kNalSliceIdr;
}

// A unit that opens a new picture when the picture being gathered has a slice.
bool opensPicture(const MdatScan::Nal& nal) {
  const std::uint8_t type = nal.header & kNalTypeMask;
  if (isSlice(nal.header)) return nal.firstMb;
  return type == kNalAccessUnitDelimiter || type == kNalSps || type == kNalPps || type == kNalSei;
}

bool holdsZeroRun(const std::uint8_t* bytes, std::size_t length, std::uint32_t zeros = kLostZeroRun) {
  std::uint32_t run = 0;
  for (std::size_t i = 0; i < length; ++i) {
    run = bytes[i] == 0 ? run + 1 : 0;
    if (run >= zeros) return true;
  }
  return false;
}

bool holdsStartCodeEmulation(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i + 2 < length; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] <= kLargestEmulatedByte) return true;
  }
  return false;
}

// The frame rate the VUI timing states, fixed or not: the stream's nominal rate.
double nominalRate(const H264Sps& sps) {
  if (!sps.timingInfo || sps.numUnitsInTick == 0) return 0.0;
  return static_cast<double>(sps.timeScale) / (2.0 * sps.numUnitsInTick);
}

}  // namespace

MdatScan::MdatScan(const InputFile& input, std::uint64_t from, std::uint64_t end,
                   const std::vector<std::uint8_t>& knownSets, std::uint8_t lengthSize)
    : input_(input), from_(from), end_(std::min(end, input.size())), at_(from) {
  lengthSize_ = lengthSize;
  if (lengthSize_ != 1 && lengthSize_ != 2 && lengthSize_ != 4) judgeLengthSize();
  readFacts(knownSets);
  at_ = from_;
  synced_ = false;
  havePending_ = false;
}

bool MdatScan::plausibleAt(std::uint64_t at, Nal& nal, bool cutAllowed) const {
  if (at > end_ || end_ - at < lengthSize_ + 2) return false;
  const ReadBlock block = input_.readAt(at, kJudgedBytes);
  if (block.count < lengthSize_ + 2) return false;
  const IsoBytes bytes(block.bytes.get(), block.count);
  const std::uint32_t length = lengthSize_ == 4 ? bytes.u32(0) : lengthSize_ == 2 ? bytes.u16(0) : bytes.u8(0);
  const bool cut = length > end_ - at - lengthSize_;
  if (length < 2 || length > kMaxNalLength || (cut && !cutAllowed)) return false;
  const std::uint8_t header = bytes.u8(lengthSize_);
  if (!plausibleHeader(header) || !plausibleLength(header, length)) return false;
  // A unit ends with its RBSP stop bit: its last byte is never 0.
  if (!cut) {
    const ReadBlock last = input_.readAt(at + lengthSize_ + length - 1, 1);
    if (last.count != 1 || last.bytes[0] == 0) return false;
  }
  if (isSlice(header)) {
    // The slice header's first fields: in range, and the stream's PPS.
    ExpGolombReader fields(block.bytes.get() + lengthSize_ + 1, block.count - lengthSize_ - 1);
    fields.ue(macroblocks_ != 0 ? macroblocks_ - 1 : kMaxMacroblocks);
    const std::uint32_t sliceType = fields.ue(kMaxSliceType);
    const std::uint32_t ppsId = fields.ue(kMaxPpsId);
    if (!fields.ok() || (ppsKnown_ && ppsId != ppsId_)) return false;
    // An IDR picture is intra coded (I or SI slices) and has frame_num 0.
    const bool idr = (header & kNalTypeMask) == kNalSliceIdr;
    if (idr && sliceType % kSliceTypeKinds != kSliceI && sliceType % kSliceTypeKinds != kSliceSi) return false;
    if (log2MaxFrameNum_ != 0) {
      if (separateColourPlane_) fields.bits(2);  // colour_plane_id
      nal.frameNum = fields.bits(log2MaxFrameNum_);
      nal.frameNumRead = fields.ok();
      if (idr && nal.frameNum != 0) return false;
    }
    // Last, as it costs most: the whole slice header reads. The end of one
    // raw AAC frame and the start of the next mimic a slice's first fields
    // (a length of zeros and the END element's bits, then 0x21), and the
    // frame_num the stream is at, but rarely a whole header.
    if (headersKnown_ && wholeHeaders_) {
      const auto judged = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({length, kHeaderJudgedBytes, end_ - at - lengthSize_}));
      const ReadBlock unit = input_.readAt(at + lengthSize_, judged);
      if (!h264SliceHeaderReads(sps_, pps_, NalUnit{unit.bytes.get(), unit.count})) return false;
    }
  }
  nal.offset = at;
  nal.length = length;
  nal.header = header;
  nal.firstMb = (bytes.u8(lengthSize_ + 1) & kFirstMbBit) != 0;
  return true;
}

// Where the scan may take up the units again: a unit followed by a
// plausible one (or the end), or a slice of the stream's PPS and frame
// number followed, past the few audio frames that stand between pictures,
// by the next slice of the stream (or the end).
bool MdatScan::chainAt(std::uint64_t at, Nal& nal) const {
  if (!plausibleAt(at, nal)) return false;
  const std::uint64_t next = at + lengthSize_ + nal.length;
  Nal following;
  if (next == end_ || plausibleAt(next, following)) return (!isSlice(nal.header) || expected(nal)) && readsAsUnit(nal);
  if (!isSlice(nal.header) || !expected(nal) || !readsAsUnit(nal)) return false;
  const bool reference = (nal.header & kRefIdcMask) != 0;
  const std::uint32_t nextFrameNum =
      log2MaxFrameNum_ == 0 ? 0 : (nal.frameNum + (reference ? 1 : 0)) & ((1u << log2MaxFrameNum_) - 1);
  if (!sliceWithin(next, nal.frameNumRead, nextFrameNum)) return false;
  if (!soundJudge_) return true;
  // The sound after it begins right where it ends: a unit that the end of
  // one sound frame and the start of the next mimic ends inside a frame.
  const auto judged = static_cast<std::uint32_t>(std::min<std::uint64_t>(end_ - next, kSoundJudgedBytes));
  const ReadBlock sound = input_.readAt(next, judged);
  return soundJudge_(sound.bytes.get(), sound.count);
}

bool MdatScan::readsAsUnit(const Nal& nal) const {
  // Without the stream's sets, slices are judged by the pictures they make.
  const bool known = macroblocks_ != 0;
  if (isSlice(nal.header) && !known) return true;
  const ReadBlock unit = input_.readAt(nal.offset + lengthSize_, nal.length);
  if (unit.count != nal.length || holdsStartCodeEmulation(unit.bytes.get(), unit.count)) return false;
  // A parameter set reads as one and, once the stream's are known, is the
  // stream's (an encoder repeats its own; the pictures are of one size).
  const NalUnit set{unit.bytes.get(), unit.count};
  const std::uint8_t type = nal.header & kNalTypeMask;
  if (type == kNalSps) {
    H264Sps sps;
    return parseH264Sps(set, sps) &&
           (!known || (sps.id == sps_.id && sps.profileIdc == sps_.profileIdc && sps.widthInMbs == sps_.widthInMbs &&
                       sps.heightInMapUnits == sps_.heightInMapUnits && sps.log2MaxFrameNum == sps_.log2MaxFrameNum));
  }
  if (type == kNalPps) {
    H264Pps pps;
    return parseH264Pps(set, pps) && (!known || pps.spsId == sps_.id) && (!ppsKnown_ || pps.id == ppsId_);
  }
  return true;
}

bool MdatScan::sliceWithin(std::uint64_t from, bool frameNumKnown, std::uint32_t frameNum) const {
  const std::uint64_t reach = std::min<std::uint64_t>(end_ - from, kAudioGapReach);
  const ReadBlock block = input_.readAt(from, static_cast<std::uint32_t>(reach));
  // The end of the data inside the reach stands for what comes after it.
  if (block.count < kAudioGapReach) return true;
  const std::uint8_t* data = block.bytes.get();
  for (std::size_t i = 0; i + lengthSize_ < block.count; ++i) {
    if (!opensLength(data + i) || !plausibleHeader(data[i + lengthSize_]) || !isSlice(data[i + lengthSize_])) continue;
    Nal slice;
    if (!plausibleAt(from + i, slice, true)) continue;
    const bool idr = (slice.header & kNalTypeMask) == kNalSliceIdr;
    if (idr || !frameNumKnown || !slice.frameNumRead || slice.frameNum == frameNum) return true;
  }
  return false;
}

std::uint64_t MdatScan::resync(std::uint64_t from, bool& holed) const {
  std::uint64_t window = from;
  std::uint32_t zeros = 0;
  while (window < end_) {
    const ReadBlock block = input_.readAt(window, kResyncWindow);
    if (block.count <= lengthSize_) break;
    const std::uint8_t* data = block.bytes.get();
    const std::size_t last = block.count - lengthSize_;
    for (std::size_t i = 0; i < last; ++i) {
      zeros = data[i] == 0 ? zeros + 1 : 0;
      if (zeros >= kHoleZeroRun) holed = true;
      if (!opensLength(data + i) || !plausibleHeader(data[i + lengthSize_])) continue;
      Nal nal;
      if (chainAt(window + i, nal)) return window + i;
    }
    if (block.count < kResyncWindow) break;
    window += last;
  }
  return end_;
}

bool MdatScan::nextNal(Nal& nal) {
  bool gap = false;
  bool holed = false;
  const std::uint64_t before = at_;
  if (!synced_ || !plausibleAt(at_, nal) || (!isSlice(nal.header) && !readsAsUnit(nal))) {
    const std::uint64_t found = synced_ ? resync(at_, holed) : (chainAt(at_, nal) ? at_ : resync(at_, holed));
    gap = synced_ || found != at_;
    at_ = found;
    if (at_ >= end_ || !plausibleAt(at_, nal)) return false;
    synced_ = true;
  }
  if (holed) damage_.push_back({before, at_ - before});
  nal.afterGap = gap;
  nal.afterHole = holed;
  nal.gapBefore = gap;
  nal.gapFrom = before;
  at_ += lengthSize_ + nal.length;
  unitsEnd_ = at_;
  return true;
}

bool MdatScan::takeParameterSet(const std::uint8_t* unit, std::size_t length, std::vector<std::uint8_t>& sps,
                                std::vector<std::uint8_t>& pps) {
  if (length < 2) return false;
  const std::uint8_t type = unit[0] & kNalTypeMask;
  if ((type != kNalSps || !sps.empty()) && (type != kNalPps || !pps.empty())) return false;
  if (type == kNalPps) {
    ExpGolombReader fields(unit + 1, length - 1);
    ppsId_ = fields.ue(kMaxPpsId);
    ppsKnown_ = fields.ok();
    pps.assign(unit, unit + length);
    headersKnown_ = !sps.empty() && parseH264Pps(NalUnit{unit, length}, pps_) && pps_.spsId == sps_.id;
    return true;
  }
  H264Sps parsed;
  if (!parseH264Sps(NalUnit{unit, length}, parsed)) return false;
  sps.assign(unit, unit + length);
  sps_ = parsed;
  facts_.width = parsed.width;
  facts_.height = parsed.height;
  log2MaxFrameNum_ = parsed.log2MaxFrameNum;
  separateColourPlane_ = parsed.separateColourPlane;
  macroblocks_ = parsed.widthInMbs * parsed.heightInMapUnits * (parsed.frameMbsOnly ? 1 : 2);
  facts_.frameRate = nominalRate(parsed);
  return true;
}

void MdatScan::readFacts(const std::vector<std::uint8_t>& knownSets) {
  facts_.codec = kCodecH264;
  facts_.videoFormat = "avc1";
  std::vector<std::uint8_t> sps, pps;
  NalWalker known(knownSets.data(), knownSets.size());
  NalUnit set;
  while (!knownSets.empty() && known.next(set)) takeParameterSet(set.bytes, set.length, sps, pps);
  if (knownSets.empty()) findParameterSets(sps, pps);
  if (sps.empty() || pps.empty()) return;
  for (const std::vector<std::uint8_t>* found : {&sps, &pps}) {
    facts_.videoForm.parameterSets.insert(facts_.videoForm.parameterSets.end(), kAnnexBStartCode,
                                          kAnnexBStartCode + sizeof kAnnexBStartCode);
    facts_.videoForm.parameterSets.insert(facts_.videoForm.parameterSets.end(), found->begin(), found->end());
  }
}

void MdatScan::findParameterSets(std::vector<std::uint8_t>& sps, std::vector<std::uint8_t>& pps) {
  // Until an SPS is read a slice header cannot be judged, so the search
  // looks for the SPS itself: a short unit of its type that parses, with
  // a PPS that parses right after it. The scan then starts there.
  const std::uint64_t reach = std::min(end_, from_ + kFactsReach);
  for (std::uint64_t window = from_; window < reach;) {
    const ReadBlock block = input_.readAt(window, kResyncWindow);
    if (block.count <= lengthSize_ + 1) return;
    const std::uint8_t* data = block.bytes.get();
    const std::size_t last = block.count - lengthSize_ - 1;
    for (std::size_t i = 0; i < last; ++i) {
      // A parameter set is shorter than 65536 bytes: a 4-byte length of one
      // opens with two zeros.
      const std::uint8_t header = data[i + lengthSize_];
      if ((lengthSize_ == 4 && (data[i] != 0 || data[i + 1] != 0)) || (header & kNalTypeMask) != kNalSps ||
          !plausibleHeader(header)) {
        continue;
      }
      Nal spsUnit, ppsUnit;
      if (!plausibleAt(window + i, spsUnit) || spsUnit.length > kMaxParameterSetLength) continue;
      const std::uint64_t next = window + i + lengthSize_ + spsUnit.length;
      if (!plausibleAt(next, ppsUnit) || (ppsUnit.header & kNalTypeMask) != kNalPps ||
          ppsUnit.length > kMaxParameterSetLength) {
        continue;
      }
      const ReadBlock spsBytes = input_.readAt(spsUnit.offset + lengthSize_, spsUnit.length);
      const ReadBlock ppsBytes = input_.readAt(ppsUnit.offset + lengthSize_, ppsUnit.length);
      std::vector<std::uint8_t> foundSps, foundPps;
      // What the sets taken on trial tell is undone when they are not the stream's.
      const SetFacts before = setFacts();
      if (!takeParameterSet(spsBytes.bytes.get(), spsBytes.count, foundSps, foundPps) ||
          !takeParameterSet(ppsBytes.bytes.get(), ppsBytes.count, foundSps, foundPps) ||
          !opensKeyframe(next + lengthSize_ + ppsUnit.length)) {
        restoreSetFacts(before);
        continue;
      }
      sps = std::move(foundSps);
      pps = std::move(foundPps);
      from_ = window + i;
      return;
    }
    if (block.count < kResyncWindow) return;
    window += last;
  }
}

MdatScan::SetFacts MdatScan::setFacts() const {
  return {sps_, pps_, headersKnown_, ppsId_, ppsKnown_, log2MaxFrameNum_, separateColourPlane_, macroblocks_,
          facts_.width, facts_.height, facts_.frameRate};
}

void MdatScan::restoreSetFacts(const SetFacts& set) {
  sps_ = set.sps;
  pps_ = set.pps;
  headersKnown_ = set.headersKnown;
  ppsId_ = set.ppsId;
  ppsKnown_ = set.ppsKnown;
  log2MaxFrameNum_ = set.log2MaxFrameNum;
  separateColourPlane_ = set.separateColourPlane;
  macroblocks_ = set.macroblocks;
  facts_.width = set.width;
  facts_.height = set.height;
  facts_.frameRate = set.frameRate;
}

bool MdatScan::opensKeyframe(std::uint64_t at) const {
  for (int unit = 0; unit < kUnitsBeforeKeyframe && at < end_; ++unit) {
    Nal nal;
    if (!plausibleAt(at, nal, true)) return false;
    if (isSlice(nal.header)) return (nal.header & kNalTypeMask) == kNalSliceIdr;
    at += lengthSize_ + nal.length;
  }
  return at >= end_;
}

bool MdatScan::startAtKeyframe() {
  // Within the reach the parameter sets are looked for in: data that holds
  // no keyframe so near its start is taken for none.
  const std::uint64_t reach = std::min(end_, at_ + kFactsReach);
  for (std::uint64_t window = at_; window < reach;) {
    const ReadBlock block = input_.readAt(window, kResyncWindow);
    if (block.count <= lengthSize_ + 1) break;
    const std::uint8_t* data = block.bytes.get();
    const std::size_t last = block.count - lengthSize_ - 1;
    for (std::size_t i = 0; i < last; ++i) {
      const std::uint8_t header = data[i + lengthSize_];
      if (!opensLength(data + i) || (header & kNalTypeMask) != kNalSliceIdr || !plausibleHeader(header) ||
          (data[i + lengthSize_ + 1] & kFirstMbBit) == 0) {
        continue;
      }
      Nal nal;
      if (!chainAt(window + i, nal)) continue;
      // A unit never holds 00 00 00, 00 00 01 or 00 00 02 (emulation
      // prevention): a length read from other bytes spans some.
      const ReadBlock unit = input_.readAt(window + i + lengthSize_, nal.length);
      if (unit.count < nal.length || holdsStartCodeEmulation(unit.bytes.get(), unit.count)) continue;
      // Its PPS is the stream's: slices that name another are other bytes.
      const bool ppsWasKnown = ppsKnown_;
      if (!ppsWasKnown) {
        ExpGolombReader fields(unit.bytes.get() + 1, unit.count - 1);
        fields.ue(kMaxMacroblocks);
        fields.ue(kMaxSliceType);
        ppsId_ = fields.ue(kMaxPpsId);
        ppsKnown_ = fields.ok();
      }
      // With it known, what follows must still chain on.
      if (!chainAt(window + i, nal)) {
        ppsKnown_ = ppsWasKnown;
        continue;
      }
      from_ = at_ = window + i;
      synced_ = false;
      havePending_ = false;
      return true;
    }
    if (block.count < kResyncWindow) break;
    window += last;
  }
  return false;
}

bool MdatScan::opensLength(const std::uint8_t* field) const {
  // A 4-byte length under 16 MiB opens with a zero byte; shorter fields
  // may hold any value.
  return lengthSize_ != 4 || field[0] == 0;
}

void MdatScan::judgeLengthSize() {
  // The first size under which a run of units, each plausible, follows on
  // from some place near the start of the data.
  const ReadBlock block = input_.readAt(from_, kResyncWindow);
  for (const std::uint32_t size : kLengthSizes) {
    lengthSize_ = size;
    for (std::uint64_t i = 0; i + size < block.count; ++i) {
      if (!opensLength(block.bytes.get() + i) || !plausibleHeader(block.bytes[i + size])) continue;
      std::uint64_t at = from_ + i;
      int chain = 0;
      Nal nal;
      while (chain < kJudgedChain && at < end_) {
        // The sound between two pictures is stepped over: after a slice,
        // the next slice within reach.
        if (!plausibleAt(at, nal) && (chain == 0 || !isSlice(nal.header) || !sliceAfterSound(at, nal))) break;
        at = nal.offset + size + nal.length;
        ++chain;
      }
      if (chain == kJudgedChain || (chain > 0 && at == end_)) return;
    }
  }
  lengthSize_ = kLengthSizes[0];
}

bool MdatScan::sliceAfterSound(std::uint64_t from, Nal& slice) const {
  const std::uint64_t reach = std::min<std::uint64_t>(end_ - from, kAudioGapReach);
  const ReadBlock block = input_.readAt(from, static_cast<std::uint32_t>(reach));
  const std::uint8_t* data = block.bytes.get();
  for (std::size_t i = 0; i + lengthSize_ < block.count; ++i) {
    if (!opensLength(data + i) || !plausibleHeader(data[i + lengthSize_]) || !isSlice(data[i + lengthSize_])) continue;
    if (plausibleAt(from + i, slice)) return true;
  }
  return false;
}

bool MdatScan::expected(const Nal& slice) const {
  const bool idr = (slice.header & kNalTypeMask) == kNalSliceIdr;
  return idr || !frameNumKnown_ || !slice.frameNumRead || slice.frameNum == expectedFrameNum_;
}

bool MdatScan::followsOn(const Nal& slice) {
  if (!slice.frameNumRead) return true;
  const bool reference = (slice.header & kRefIdcMask) != 0;
  // Every picture after a reference picture carries its frame_num plus 1
  // (H.264 7.4.3): a gap says a reference picture was lost.
  const bool follows = expected(slice);
  if (reference || !frameNumKnown_) {
    frameNumKnown_ = true;
    expectedFrameNum_ = (slice.frameNum + (reference ? 1 : 0)) & ((1u << log2MaxFrameNum_) - 1);
  }
  return follows;
}

bool MdatScan::next(ContainerUnit& unit) {
  // Once the data is read to its end, it stays so: a call after the last
  // must not take up what a picture left pending.
  if (ended_) return false;
  ended_ = !nextUnit(unit);
  return !ended_;
}

bool MdatScan::nextUnit(ContainerUnit& unit) {
  if (trailingGiven_) return false;
  if (keepGaps_ && havePending_ && pending_.gapBefore) {
    pending_.gapBefore = false;
    const std::uint64_t length = pending_.offset - pending_.gapFrom;
    if (length > 0 && length <= kMaxGapBytes) {
      ContainerUnit gap;
      gap.kind = StreamKind::Audio;
      gap.lost = pending_.afterHole;
      lastGapAt_ = pending_.gapFrom;
      if (!gap.lost) {
        const ReadBlock bytes = input_.readAt(pending_.gapFrom, static_cast<std::uint32_t>(length));
        gap.payload.assign(bytes.bytes.get(), bytes.bytes.get() + bytes.count);
      }
      unit = std::move(gap);
      return true;
    }
  }
  ContainerUnit picture;
  picture.kind = StreamKind::Video;
  bool hasSlice = false;
  std::uint8_t firstSliceHeader = 0;
  bool any = false;
  bool holeBefore = false;
  for (;;) {
    Nal nal;
    const std::uint64_t after = at_;
    if (havePending_) {
      nal = pending_;
      havePending_ = false;
    } else if (!nextNal(nal)) {
      // A further slice of this picture that the end of the data cuts:
      // the picture is not whole.
      Nal cut;
      if (hasSlice && plausibleAt(after, cut, true) && isSlice(cut.header) && !cut.firstMb) picture.lost = true;
      break;
    }
    // The slices of one picture are all of an IDR picture or none, and all
    // referenced or none (H.264 7.4.1.2.4): a slice that differs opens
    // another picture (or is other bytes taken for one).
    const bool differs = hasSlice && isSlice(nal.header) &&
                         (((nal.header ^ firstSliceHeader) & kNalTypeMask) != 0 ||
                          ((nal.header & kRefIdcMask) == 0) != ((firstSliceHeader & kRefIdcMask) == 0));
    if (any && ((hasSlice && (opensPicture(nal) || differs)) || nal.afterGap)) {
      pending_ = nal;
      pending_.afterGap = false;  // the gap ends this picture; the hole stays with the next
      havePending_ = true;
      break;
    }
    any = true;
    holeBefore = holeBefore || nal.afterHole;
    const ReadBlock bytes = input_.readAt(nal.offset + lengthSize_, nal.length);
    if (bytes.count < nal.length || holdsZeroRun(bytes.bytes.get(), bytes.count)) {
      picture.lost = true;
      if (bytes.count == nal.length) damage_.push_back({nal.offset, lengthSize_ + std::uint64_t{nal.length}});
    }
    if (isSlice(nal.header) && !hasSlice) {
      hasSlice = true;
      firstSliceHeader = nal.header;
      if (!followsOn(nal)) picture.lost = true;
      // After a hole only an IDR picture is sure to have all it refers to.
      if (holeBefore && (nal.header & kNalTypeMask) != kNalSliceIdr) picture.lost = true;
    }
    if ((nal.header & kNalTypeMask) == kNalSliceIdr) picture.keyframe = true;
    picture.payload.insert(picture.payload.end(), kAnnexBStartCode, kAnnexBStartCode + sizeof kAnnexBStartCode);
    picture.payload.insert(picture.payload.end(), bytes.bytes.get(), bytes.bytes.get() + bytes.count);
  }
  if (!any) {
    // The sound after the last picture, up to the end of the data.
    const std::uint64_t length = unitsEnd_ != 0 && unitsEnd_ < end_ ? end_ - unitsEnd_ : 0;
    if (!keepGaps_ || length == 0 || length > kMaxGapBytes) return false;
    const ReadBlock bytes = input_.readAt(unitsEnd_, static_cast<std::uint32_t>(length));
    ContainerUnit gap;
    gap.kind = StreamKind::Audio;
    gap.lost = holdsZeroRun(bytes.bytes.get(), bytes.count, kHoleZeroRun);
    if (gap.lost) damage_.push_back({unitsEnd_, length});
    lastGapAt_ = unitsEnd_;
    if (!gap.lost) gap.payload.assign(bytes.bytes.get(), bytes.bytes.get() + bytes.count);
    unit = std::move(gap);
    trailingGiven_ = true;
    return true;
  }
  // Parameter sets or SEI alone go with the next picture; with none after
  // them (the data ends) they are no picture.
  if (!hasSlice) {
    ContainerUnit rest;
    if (havePending_) pending_.gapBefore = false;  // bytes between parameter sets and their picture are none of the audio
    if (!havePending_ || !nextUnit(rest)) return false;
    rest.payload.insert(rest.payload.begin(), picture.payload.begin(), picture.payload.end());
    rest.lost = rest.lost || picture.lost;
    picture = std::move(rest);
  }
  if (picture.lost) picture.payload.clear();
  unit = std::move(picture);
  return true;
}
