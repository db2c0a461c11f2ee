// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/keyframe_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/chunk_fixture.h"
#include "support/h264_units.h"

namespace {

// `payload` is what the rule can see and `declared` what the chunk says it holds. The two differ
// when a chunk is cut short, or when the bytes seen run on into the next chunk.
struct Case {
  std::string name;
  Bytes payload;
  bool keyframe;
  std::uint32_t declared = 0xFFFFFFFFu;  // the chunk's size field; large by default
};

}  // namespace

TEST(KeyframeRules, Mpeg4HeadersRule) {
  // I, P, B and S pictures: vop_coding_type is the top two bits of byte 4.
  const Case cases[] = {
      {"visual object sequence", {0, 0, 1, 0xB0, 0x01}, true},
      {"visual object", {0, 0, 1, 0xB5, 0x89}, true},
      {"video object 00", {0, 0, 1, 0x00, 0x00}, true},
      {"video object 1F", {0, 0, 1, 0x1F, 0x00}, true},
      {"video object layer 20", {0, 0, 1, 0x20, 0x00}, true},
      {"video object layer 2F", {0, 0, 1, 0x2F, 0x00}, true},
      {"group of VOPs", {0, 0, 1, 0xB3, 0x00}, true},
      {"I picture", {0, 0, 1, 0xB6, 0x10}, true},
      {"I picture, other bits set", {0, 0, 1, 0xB6, 0x3F}, true},
      {"P picture", {0, 0, 1, 0xB6, 0x50}, false},
      {"B picture", {0, 0, 1, 0xB6, 0x90}, false},
      {"S picture", {0, 0, 1, 0xB6, 0xD0}, false},
      // A not-coded VOP as Xvid writes it for a dropped frame: P, vop_coded 0.
      {"not-coded VOP", {0, 0, 1, 0xB6, 0x40, 0x00}, false},
      {"user data", {0, 0, 1, 0xB2, 0x58}, false},
      {"start code 30", {0, 0, 1, 0x30, 0x00}, false},
      {"start code B1", {0, 0, 1, 0xB1, 0x00}, false},
      {"start code not at byte 0", {0x80, 0, 0, 1, 0xB0}, false},
      {"no start code", {0x05, 0x80, 0x80, 0x80, 0x80}, false},
      {"divx rule bytes", {0xFF, 0xFF, 1, 0x00, 0x00}, false},
      {"empty", {}, false},
      {"three bytes", {0, 0, 1}, false},
      {"picture without its type byte", {0, 0, 1, 0xB6}, false},
      // The bytes after a short chunk belong to the next one ("00dc": '0' is
      // 0x30, whose top bits would read as an I picture).
      {"picture cut by its size", {0, 0, 1, 0xB6, 0x30}, false, 4},
      {"header cut by its size", {0, 0, 1, 0xB0, 0x30}, false, 3},
      {"header within its size", {0, 0, 1, 0xB0}, true, 4},
      {"size 0", {0, 0, 1, 0xB0, 0x01}, false, 0},
  };
  // Most cases leave `declared` at its large default, so only the bytes present limit the rule;
  // the last ones set it lower, and then it is the limit.
  for (const auto& c : cases) {
    EXPECT_EQ(payloadIsKeyframe(kMpeg4HeadersRule, c.payload.data(),
                                static_cast<std::uint32_t>(c.payload.size()), c.declared),
              c.keyframe)
        << c.name;
  }
}

// MS MPEG-4 v2 and v3 pictures open with a 2-bit type (0 for I) and a
// 5-bit quantizer; an I-picture then gives its slice code (0x17 for one
// slice and up). Its first byte is below 0x40 at any quantizer but 0.
TEST(KeyframeRules, MsMpeg4PictureRule) {
  // The slice code is the last bit of the first byte and the top four of the second. 0x11 0x70
  // reads as type 00, quantizer 01000 (8), slice code 10111 (0x17), the lowest accepted; 0x11 0x60
  // gives 0x16 and fails. Since the code spans two bytes, a chunk of size 1 can't be judged a
  // keyframe.
  const Case cases[] = {
      {"I-picture at quantizer 2", {0x05, 0x80}, true},
      {"I-picture at quantizer 8", {0x11, 0x70}, true},
      {"I-picture at quantizer 31", {0x3F, 0xF0}, true},
      {"I-picture at quantizer 0", {0x01, 0x80}, false},
      {"slice code below one slice", {0x11, 0x60}, false},
      {"slice code's first bit clear", {0x10, 0xF0}, false},
      {"P-picture", {0x51, 0x80}, false},
      {"no such picture type", {0x91, 0x80}, false},
      {"the header cut by the chunk's size", {0x05, 0x80}, false, 1},
      {"an empty chunk before the next tag", {'1', '1', 'd', 'c'}, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(payloadIsKeyframe(kMsMpeg4PictureRule, c.payload.data(),
                                static_cast<std::uint32_t>(c.payload.size()), c.declared),
              c.keyframe)
        << c.name;
  }
}

// Unlike the rules above, these two take no account of the declared size: some cases state 0 and
// are keyframes all the same.
TEST(KeyframeRules, RulesOfTheFourCodecsLookAtVisibleBytesOnly) {
  struct RuleCase {
    const KeyframeRule& rule;
    Case c;
  };
  // The first-byte rule accepts 1 to 15, tried at both ends and just outside them. The start code
  // rule looks at bytes 2 and 3 only, so AA BB in front of 01 00 does no harm.
  const RuleCase cases[] = {
      {kFirstByteRule, {"first byte 1", {1}, true, 0}},
      {kFirstByteRule, {"first byte 15", {15, 0x80}, true, 0}},
      {kFirstByteRule, {"first byte 0", {0, 0x80}, false}},
      {kFirstByteRule, {"first byte 16", {16, 0x80}, false}},
      {kFirstByteRule, {"nothing visible", {}, false}},
      {kMpeg4StartCodeRule, {"01 00", {0xAA, 0xBB, 1, 0}, true, 0}},
      {kMpeg4StartCodeRule, {"01 B0", {0, 0, 1, 0xB0}, false}},
      {kMpeg4StartCodeRule, {"three bytes", {0, 0, 1}, false}},
  };
  for (const auto& rc : cases) {
    EXPECT_EQ(payloadIsKeyframe(rc.rule, rc.c.payload.data(), static_cast<std::uint32_t>(rc.c.payload.size()),
                                rc.c.declared),
              rc.c.keyframe)
        << rc.c.name;
  }
}

namespace {

// Units of an x264 stream: parameter sets, SEI, slices.
const Bytes kSps = nalUnit(7, {66, 0, 40, 0xF4, 0x05, 0x01, 0x7F, 0x80});
const Bytes kPps = nalUnit(8, {0xCE, 0x3C, 0x80});
// SEI payload type 6 marks a recovery point, which lets an I-slice that isn't IDR count as a place
// to start.
const Bytes kRecoveryPoint = nalUnit(6, seiRbsp(6, 2), 0);
// User data of 700 bytes, long enough that a cut at 300 falls inside it, before the slice that
// decides.
const Bytes kUserData = nalUnit(6, seiRbsp(5, 700), 0);
const Bytes kAccessUnitDelimiter = nalUnit(9, {0x10}, 0);
const Bytes kIdrSlice = nalUnit(5, sliceRbsp(7));
// Types 1 and 6 are B-slices and get a nal_ref_idc of 0, as pictures no other refers to; the other
// types get 2.
Bytes slice(std::uint32_t type) { return nalUnit(1, sliceRbsp(type), type == 1 || type == 6 ? 0 : 2); }

// Drops the first zero of the four-byte start code, leaving 00 00 01.
Bytes withShortStartCode(Bytes unit) { return Bytes(unit.begin() + 1, unit.end()); }

}  // namespace

// The first slice settles the answer: IDR is enough by itself, while an I-slice needs both an SPS
// and a recovery point before it. A P-slice followed by an IDR slice is thus no keyframe.
TEST(KeyframeRules, H264SlicesRule) {
  const Case cases[] = {
      {"IDR slice", kIdrSlice, true},
      {"IDR slice after a three-byte start code", withShortStartCode(kIdrSlice), true},
      {"parameter sets and an IDR slice", joined({kSps, kPps, kIdrSlice}), true},
      {"x264's first frame: a long SEI before the IDR slice", joined({kSps, kPps, kUserData, kIdrSlice}), true},
      {"delimiter, parameter sets, recovery point, I-slice",
       joined({kAccessUnitDelimiter, kSps, kPps, kRecoveryPoint, slice(7)}), true},
      {"recovery point with I-slice type 2", joined({kSps, kRecoveryPoint, slice(2)}), true},
      {"recovery point and P-slice", joined({kSps, kPps, kRecoveryPoint, slice(5)}), false},
      {"recovery point and I-slice without SPS", joined({kPps, kRecoveryPoint, slice(7)}), false},
      {"SPS and I-slice without recovery point", joined({kSps, kPps, kUserData, slice(7)}), false},
      {"P-slice", slice(5), false},
      {"B-slice", slice(1), false},
      {"non-IDR slice before an IDR slice", joined({slice(0), kIdrSlice}), false},
      {"data partition A", nalUnit(2, sliceRbsp(7)), false},
      {"parameter sets only", joined({kSps, kPps}), false},
      {"no start code at the start", joined({{0x80}, kIdrSlice}), false},
      {"MPEG-4 VOP start code", {0, 0, 1, 0xB6, 0x10}, false},
      {"empty", {}, false},
      // The bytes after a short chunk belong to the next one.
      {"IDR slice past the size", joined({kSps, kPps, kIdrSlice}),
       false, static_cast<std::uint32_t>(kSps.size() + kPps.size())},
      {"recovery point's slice past the size", joined({kSps, kRecoveryPoint, slice(7)}),
       false, static_cast<std::uint32_t>(kSps.size() + kRecoveryPoint.size())},
  };
  for (const auto& c : cases) {
    const auto visible = static_cast<std::uint32_t>(c.payload.size());
    // The default size is replaced by the payload's own, so the chunk ends where the bytes do and
    // the rule has no more to wait for.
    const std::uint32_t declared = c.declared == 0xFFFFFFFFu ? visible : c.declared;
    EXPECT_EQ(payloadIsKeyframe(kH264SlicesRule, c.payload.data(), visible, declared), c.keyframe)
        << c.name;
  }
}

// Here the three-way verdict is checked: NeedsMoreBytes is right only while the bytes seen are
// fewer than the chunk declares. Given for a complete chunk, it would ask for bytes that don't
// exist.
TEST(KeyframeRules, H264RuleAsksForMoreOnlyWhenTheChunkHasMore) {
  const Bytes firstFrame = joined({kSps, kPps, kUserData, kIdrSlice});
  const auto whole = static_cast<std::uint32_t>(firstFrame.size());
  struct Cut {
    const char* name;
    std::uint32_t visible, declared;
    KeyframeVerdict verdict;
  };
  // The same 300 bytes are undecided when the chunk goes on to `whole`, and no keyframe when it
  // ends there. Once the IDR slice has been seen, a larger declared size changes nothing.
  const Cut cuts[] = {
      {"all there", whole, whole, KeyframeVerdict::Keyframe},
      {"cut in the SEI", 300, whole, KeyframeVerdict::NeedsMoreBytes},
      {"cut in the start code", 2, whole, KeyframeVerdict::NeedsMoreBytes},
      {"chunk ends in the SEI", 300, 300, KeyframeVerdict::NotKeyframe},
      {"chunk longer than the depth looked at", whole, 5000, KeyframeVerdict::Keyframe},
  };
  for (const Cut& c : cuts) {
    EXPECT_EQ(judgeKeyframe(kH264SlicesRule, firstFrame.data(), c.visible, c.declared), c.verdict)
        << c.name;
  }
  // A slice that begins past the depth is not looked for.
  const Bytes deep = joined({kSps, kPps, nalUnit(6, seiRbsp(5, kKeyframeRuleDepth), 0), kIdrSlice});
  const auto deepSize = static_cast<std::uint32_t>(deep.size());
  // Every byte of the chunk is visible, yet the SEI alone fills the depth, so the search ends with
  // a firm no and not with a call for more bytes.
  EXPECT_EQ(judgeKeyframe(kH264SlicesRule, deep.data(), deepSize, deepSize), KeyframeVerdict::NotKeyframe);
}

// AVC1 chunks: units behind four-byte lengths, their SPS kept apart.
TEST(KeyframeRules, H264RuleOnLengthPrefixedUnits) {
  // Byte 3 is the low byte of the big-endian length; one more makes the unit end a byte past the
  // chunk.
  Bytes tooLong = lengthPrefixed({kIdrSlice});
  tooLong[3] = static_cast<std::uint8_t>(tooLong[3] + 1);
  // An I-slice after a recovery point passes without an SPS here, since this form keeps the sets
  // outside the chunk. In the last case kUserData.size() is also the size of that unit behind its
  // length, as a length takes the same four bytes as the start code, so the chunk ends right
  // before the IDR slice.
  const Case cases[] = {
      {"IDR slice", lengthPrefixed({kIdrSlice}), true},
      {"x264's first frame without its sets", lengthPrefixed({kUserData, kIdrSlice}), true},
      {"recovery point and I-slice, no SPS", lengthPrefixed({kRecoveryPoint, slice(7)}), true},
      {"recovery point and P-slice", lengthPrefixed({kRecoveryPoint, slice(5)}), false},
      {"P-slice", lengthPrefixed({slice(5)}), false},
      {"B-slice", lengthPrefixed({slice(1)}), false},
      {"first length past the chunk", tooLong, false},
      {"IDR slice past the size", lengthPrefixed({kUserData, kIdrSlice}), false,
       static_cast<std::uint32_t>(kUserData.size())},
  };
  for (const auto& c : cases) {
    const auto visible = static_cast<std::uint32_t>(c.payload.size());
    const std::uint32_t declared = c.declared == 0xFFFFFFFFu ? visible : c.declared;
    EXPECT_EQ(payloadIsKeyframe(kH264SlicesRule, c.payload.data(), visible, declared), c.keyframe)
        << c.name;
  }
  // x264's first frame cut in its long SEI: the rest of the chunk decides.
  const Bytes first = lengthPrefixed({kUserData, kIdrSlice});
  // As with start codes, a cut inside the SEI leaves the verdict open only if the declared size
  // promises more.
  const auto whole = static_cast<std::uint32_t>(first.size());
  EXPECT_EQ(judgeKeyframe(kH264SlicesRule, first.data(), 300, whole), KeyframeVerdict::NeedsMoreBytes);
  EXPECT_EQ(judgeKeyframe(kH264SlicesRule, first.data(), 300, 300), KeyframeVerdict::NotKeyframe);
}

// SOI has to stand at byte 0 with another marker's FF right behind it. SOI alone isn't enough, nor
// is SOI followed by 00.
TEST(KeyframeRules, JpegImageRule) {
  const Case cases[] = {
      {"SOI and APP0", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, true},
      {"SOI and DQT", {0xFF, 0xD8, 0xFF, 0xDB}, true},
      {"SOI alone", {0xFF, 0xD8}, false},
      {"SOI and data", {0xFF, 0xD8, 0x00, 0xE0}, false},
      {"EOI", {0xFF, 0xD9, 0xFF, 0xD8}, false},
      {"zeros", {0, 0, 0, 0}, false},
      {"marker past the size", {0xFF, 0xD8, 0xFF, 0xE0}, false, 2},
  };
  // The last case shows the four right bytes but declares 2, so the marker after SOI doesn't
  // belong to the chunk and can't count.
  for (const auto& c : cases) {
    EXPECT_EQ(payloadIsKeyframe(kJpegImageRule, c.payload.data(), static_cast<std::uint32_t>(c.payload.size()),
                                c.declared),
              c.keyframe)
        << c.name;
  }
}
