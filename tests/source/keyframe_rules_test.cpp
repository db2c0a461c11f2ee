#include "source/keyframe_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/chunk_fixture.h"

namespace {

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
  for (const auto& c : cases) {
    EXPECT_EQ(payloadIsKeyframe(KeyframeRule::Mpeg4Headers, c.payload.data(),
                                static_cast<std::uint32_t>(c.payload.size()), c.declared),
              c.keyframe)
        << c.name;
  }
}

TEST(KeyframeRules, RulesOfTheFourCodecsLookAtVisibleBytesOnly) {
  struct RuleCase {
    KeyframeRule rule;
    Case c;
  };
  const RuleCase cases[] = {
      {KeyframeRule::FirstByte, {"first byte 1", {1}, true, 0}},
      {KeyframeRule::FirstByte, {"first byte 15", {15, 0x80}, true, 0}},
      {KeyframeRule::FirstByte, {"first byte 0", {0, 0x80}, false}},
      {KeyframeRule::FirstByte, {"first byte 16", {16, 0x80}, false}},
      {KeyframeRule::FirstByte, {"nothing visible", {}, false}},
      {KeyframeRule::Mpeg4StartCode, {"01 00", {0xAA, 0xBB, 1, 0}, true, 0}},
      {KeyframeRule::Mpeg4StartCode, {"01 B0", {0, 0, 1, 0xB0}, false}},
      {KeyframeRule::Mpeg4StartCode, {"three bytes", {0, 0, 1}, false}},
  };
  for (const auto& rc : cases) {
    EXPECT_EQ(payloadIsKeyframe(rc.rule, rc.c.payload.data(), static_cast<std::uint32_t>(rc.c.payload.size()),
                                rc.c.declared),
              rc.c.keyframe)
        << rc.c.name;
  }
}
