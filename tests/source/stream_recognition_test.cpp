// SPDX-License-Identifier: GPL-2.0-or-later
// The recognisers of the stream syntaxes on the first bytes of payloads:
// each names its own syntax, and the bytes another syntax also begins with
// name only the one they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The codecs whose syntax recognises the payload, in table order.
std::vector<std::string> recognisedBy(const Bytes& payload) {
  std::vector<std::string> codecs;
  for (const CodecInfo& row : kCodecTable) {
    if (row.syntax != nullptr && row.syntax->recognises != nullptr &&
        row.syntax->recognises(payload.data(), payload.size())) {
      codecs.push_back(fourccText(row.code));
    }
  }
  return codecs;
}

}  // namespace

TEST(StreamRecognition, EachSyntaxByItsFirstBytes) {
  struct Case {
    std::string name;
    Bytes payload;
    std::vector<std::string> codecs;
  };
  const Case cases[] = {
      {"visual object sequence", {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5}, {"xvid"}},
      {"predicted VOP", {0x00, 0x00, 0x01, 0xB6, 0x51, 0x23}, {"xvid"}},
      {"H.264 SPS behind a long start code", {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x1F}, {"h264"}},
      {"H.264 access unit delimiter", {0x00, 0x00, 0x01, 0x09, 0xF0}, {"h264"}},
      // An IDR slice of nal_ref_idc 1 shares its byte with a layer start
      // code, but no layer header reads behind it.
      {"H.264 IDR slice of low reference", {0x00, 0x00, 0x01, 0x25, 0x88, 0x84, 0x00, 0x33}, {"h264"}},
      {"H.264 units behind lengths", {0, 0, 0, 3, 0x06, 0x05, 0x80, 0, 0, 0, 2, 0x41, 0x9A}, {"h264"}},
      {"lengths that overrun the chunk", {0, 0, 0, 3, 0x06, 0x05, 0x80, 0, 0, 0, 9, 0x41, 0x9A}, {}},
      {"lengths that leave bytes over", {0, 0, 0, 2, 0x41, 0x9A, 0x00}, {}},
      {"a forbidden bit", {0, 0, 0, 2, 0xC1, 0x9A}, {}},
      {"JPEG image", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, {"mjpg"}},
      // MS MPEG-4 leaves no mark: picture type and quantizer bits.
      {"MS MPEG-4 keyframe", {0x0C, 0x5A, 0x93, 0x11, 0x47}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recognisedBy(c.payload), c.codecs) << c.name;
  }
}
