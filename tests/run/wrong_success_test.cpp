// SPDX-License-Identifier: GPL-2.0-or-later
// Runs that once ended in a preview showing nothing, each made at test time:
// now the right preview, or a refusal with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/real_footage.h"
#include "support/test_bytes.h"

namespace {

// Runs the binary on `input` saved as `name`.avi, with `args` after the
// paths, into `out` (no file of that name before the run).
CommandResult runOnFresh(const std::string& name, const Bytes& input, const std::vector<std::string>& args,
                         std::string& out) {
  const std::string in = saveScratch(name + ".avi", input);
  out = scratchPath(name + "-preview.avi");
  ::unlink(out.c_str());
  std::vector<std::string> all = {in, out};
  all.insert(all.end(), args.begin(), args.end());
  return runKinotrail(all);
}

std::string cinepakClip() {
  return cachedClip("cinepak-320x240.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v cinepak");
}

std::string x264AacMp4() {
  return cachedClip("x264-aac-320x240.mp4",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                    "-f lavfi -i sine=sample_rate=44100:duration=3 -c:v libx264 -preset veryfast "
                    "-g 25 -pix_fmt yuv420p -c:a aac -f mp4");
}

// An MP4's H.264 copied into AVI: length-prefixed units, the parameter sets
// only in the header's avcC; AAC sound.
std::string avc1AacClip() {
  return cachedClip("avc1-aac-320x240.avi", "-i " + shellQuote(x264AacMp4()) + " -c copy -tag:v avc1");
}

// The MP4 with its avcC box (the only place x264's parameter sets are)
// turned into a free box: the moov still reads, no keyframe decodes.
Bytes avcConfigLost() {
  Bytes bytes = readFileBytes(x264AacMp4());
  const std::string tag = "avcC";
  const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  if (at == bytes.end()) throw std::runtime_error("no avcC in the clip");
  std::copy_n("free", 4, at);
  return bytes;
}

// The clip with the size of the `nth` chunk of `tag` (from 0) in its header
// raised by `by`.
Bytes headerSizeRaised(const std::string& clip, const std::string& tag, int nth, std::uint32_t by) {
  Bytes bytes = readFileBytes(clip);
  for (std::size_t at = 12; at + 8 <= 8192; ++at) {
    if (tagAt(bytes, at) == tag && nth-- == 0) {
      putLe32(bytes, at + 4, le32(bytes, at + 4) + by);
      return bytes;
    }
  }
  throw std::runtime_error("no " + tag + " in the header");
}

// MPEG-4 Visual at 320 x 240, its keyframes stating their size.
std::string mpeg4Clip() {
  return cachedClip("mpeg4-320x240.avi",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v mpeg4 -vtag xvid -g 25 -q:v 4");
}

// A clip with its head (and so its header) zero-filled.
Bytes headless(const std::string& clip, std::size_t head = 4096) {
  Bytes bytes = readFileBytes(clip);
  std::fill_n(bytes.begin(), std::min(head, bytes.size()), 0);
  return bytes;
}

// The MP4 with the PPS in its avcC given another id (pic_parameter_set_id
// 2 in place of 0): the slices name a PPS that is nowhere, and none decodes.
Bytes avcPpsRenumbered() {
  Bytes bytes = readFileBytes(x264AacMp4());
  const std::string tag = "avcC";
  const auto avcC = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  if (avcC == bytes.end()) throw std::runtime_error("no avcC in the clip");
  // version, profile, compatibility, level, length size, SPS count, then
  // each SPS behind its 16-bit length; the PPS count and the first PPS's.
  std::size_t at = static_cast<std::size_t>(avcC - bytes.begin()) + 4 + 5;
  const std::size_t spsCount = bytes.at(at++) & 0x1F;
  for (std::size_t i = 0; i < spsCount; ++i) at += 2 + (bytes.at(at) << 8 | bytes.at(at + 1));
  at += 1 + 2;  // the PPS count and its length
  if (bytes.at(at) != 0x68 || (bytes.at(at + 1) & 0x80) == 0) throw std::runtime_error("no PPS 0 in the avcC");
  // ue(0) is the bit 1; ue(2) is 011.
  bytes[at + 1] = static_cast<std::uint8_t>(0x60 | (bytes[at + 1] & 0x1F));
  return bytes;
}

constexpr char kMendedLine[] = "The header's chunk sizes are off in ";

}  // namespace

TEST(WrongSuccess, ThePreviewShowsThePictureOrIsNotWritten) {
  struct Case {
    std::string name;
    std::function<Bytes()> input;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const Case cases[] = {
      // Cinepak with its header lost, at the size it really has: none of its
      // frames holds an MS MPEG-4 I-picture, nor decodes as one.
      {"cinepak-headless", [] { return headless(cinepakClip()); }, {"-h", "320", "-v", "240"}, 1,
       "There are less than 1 keyframes in this file; it has 0.\n"
       "The keyframes do not decode as div3 at 320 x 240; the file may be in another codec.\n"},
      // Keyframes of the right codec at a size given wrong: a concealing
      // decoder still makes a picture of them, garbage.
      {"div3-larger", [] { return headless(div3Mp3Clip()); }, {"-h", "640", "-v", "480"}, 1,
       "The keyframes do not decode as div3 at 640 x 480; the file may be in another codec.\n"},
      {"div3-narrower", [] { return headless(div3Mp3Clip()); }, {"-h", "496", "-v", "384"}, 1,
       "The keyframes do not decode as div3 at 496 x 384; the file may be in another codec.\n"},
      // MS MPEG-4 v3 run as v2 at its own size: the v2 keyframe rule passes
      // its I-pictures, the v2 decoder makes garbage of them.
      {"div3-as-mp42", [] { return headless(div3Mp3Clip()); }, {"-c", "mp42", "-h", "512", "-v", "384"}, 1,
       "The keyframes do not decode as mp42 at 512 x 384; the file may be in another codec.\n"},
      // MPEG-4 Visual at a size other than the one its keyframes state.
      {"mpeg4-other-size", [] { return headless(mpeg4Clip()); }, {"-c", "xvid", "-h", "352", "-v", "288"}, 1,
       "The keyframes do not decode as xvid at 352 x 288; the file may be in another codec.\n"},
      // Sizes raised by one or two in the header: the avcC record and the
      // sound are still read.
      {"avc1-strf", [] { return headerSizeRaised(avc1AacClip(), "strf", 0, 1); }, {"-a"}, 0, kMendedLine},
      {"avc1-hdrl", [] { return headerSizeRaised(avc1AacClip(), "LIST", 0, 2); }, {"-a"}, 0, kMendedLine},
      {"avc1-strl", [] { return headerSizeRaised(avc1AacClip(), "LIST", 1, 2); }, {"-a"}, 0, kMendedLine},
      {"avc1-vprp", [] { return headerSizeRaised(avc1AacClip(), "vprp", 0, 2); }, {"-a"}, 0, kMendedLine},
      {"avc1-audio-strf", [] { return headerSizeRaised(avc1AacClip(), "strf", 1, 2); }, {"-a"}, 0, kMendedLine},
      // An MP4 whose index lost the parameter sets: its samples alone decode
      // to nothing.
      {"mp4-avcC-lost", avcConfigLost, {"-a"}, 1,
       "The keyframes do not decode as h264 at 320 x 240; the file may be in another codec.\n"},
      {"mp4-pps-renumbered", avcPpsRenumbered, {"-a"}, 1,
       "The keyframes do not decode as h264 at 320 x 240; the file may be in another codec.\n"},
      // A size given for a stream that states its own changes the header
      // only: its keyframes are checked at their own size, and play.
      {"mp4-another-size-given", [] { return readFileBytes(x264AacMp4()); }, {"-a", "-h", "640", "-v", "480"}, 0,
       "Using command-line input resolution 640 x 480.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const CommandResult run = runOnFresh("wrong-success-" + c.name, c.input(), c.args, out);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
    if (c.status != 0) {
      EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no preview";
      continue;
    }
    EXPECT_TRUE(contains(run.output, "Audio stream detected: Codec aac")) << run.output;
    const DecodeReport decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.videoFrames, 75) << decoded.errors;
    EXPECT_EQ(decoded.errors, "");
  }
}

// Noisy footage whose keyframes are black three times in four (fades): a
// black keyframe decodes cleanly at every size of as many macroblocks
// (816 x 160 has the 510 of 480 x 272) and tells nothing; the textured ones
// give the size.
TEST(WrongSuccess, FlatKeyframesAreNoEvidence) {
  const std::string clip = cachedClip(
      "div3-fades-480x272.avi",
      "-f lavfi -i testsrc2=size=480x272:rate=25:duration=24,noise=alls=12:allf=t,drawbox=color=black:t=fill:"
      "enable='lt(mod(n\\,200)\\,101)*eq(mod(n\\,50)\\,0)' -c:v msmpeg4 -vtag div3 -g 50 -sc_threshold 1000000000 "
      "-q:v 4");
  Bytes bytes = readFileBytes(clip);
  std::fill_n(bytes.begin(), 8192, 0);
  const std::string in = saveScratch("fades-headless.avi", bytes);
  const std::string out = scratchPath("fades-preview.avi");
  const CommandResult run = runKinotrail({in, out, "-n", "2"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "This keyframe decodes alike at other resolutions of as many macroblocks; it is "
                                   "no evidence.\n"))
      << run.output;
  EXPECT_TRUE(contains(run.output, "Resolution detected: 480 x 272\n")) << run.output;
}

// Textured keyframes of two sizes of as many macroblocks in one file (two
// recordings run together, 816 x 160 and 480 x 272): though three agree,
// the other decoded cleanly at its own size and lines up there, so the vote
// would only guess and the run is refused. A lone keyframe of a size of
// other macroblocks is only reported.
TEST(WrongSuccess, TexturedKeyframesThatDisagreeAreRefused) {
  const auto keyframes = [](const std::string& size) {
    const std::string clip =
        cachedClip("div3-" + size + "-textured.avi", "-f lavfi -i testsrc2=size=" + size +
                                                         ":rate=25:duration=4 -c:v msmpeg4 -vtag div3 -g 25 -q:v 3");
    const Bytes bytes = readFileBytes(clip);
    std::vector<Bytes> found;
    for (const IndexedChunk& c : readAviIndex(clip)) {
      if (c.tag == "00dc" && c.keyframe()) {
        found.emplace_back(bytes.begin() + c.tagOffset + 8, bytes.begin() + c.tagOffset + 8 + c.size);
      }
    }
    return found;
  };
  const std::vector<Bytes> agreeing = keyframes("480x272");
  ASSERT_GE(agreeing.size(), 3u);
  for (const auto& [other, status, line] :
       {std::make_tuple("816x160", 1,
                        "The keyframes disagree on the resolution: 480 x 272 and 816 x 160; give it with -h and -v.\n"),
        std::make_tuple("320x240", 0, "The vote was split: 1 of 4 keyframes gave another resolution.\n")}) {
    SCOPED_TRACE(other);
    ChunkFixture f;
    f.zeros(4096).chunk("00dc", keyframes(other).at(0));
    for (std::size_t i = 0; i < 3; ++i) f.chunk("00dc", agreeing.at(i));
    const std::string in = saveScratch("two-sizes.avi", f.bytes());
    const std::string out = scratchPath("two-sizes-preview.avi");
    ::unlink(out.c_str());
    const CommandResult run = runKinotrail({in, out});
    EXPECT_EQ(run.status, status) << run.output;
    EXPECT_TRUE(contains(run.output, line)) << run.output;
    EXPECT_EQ(::access(out.c_str(), F_OK) == 0, status == 0);
  }
}

// Sizes off the 16-pixel grid on footage of other kinds than the padding
// evidence was first shown on: a last line with detail in a few places is
// enough; where the picture is plain down to its edge the run says that it
// cannot tell.
TEST(WrongSuccess, OffGridSizesOrTheReasonNot) {
  struct OffGrid {
    std::string name;
    std::string source;  // a lavfi graph, 12 s long
    int width;
    int height;
    std::string line;
  };
  const char kPlainBottom[] = "The keyframes' picture bottom is plain, which shows nothing of where it ends";
  const std::string life = "life=mold=10:ratio=0.1:seed=1:rate=25";
  const OffGrid cases[] = {
      {"life", life, 608, 342, "Resolution detected: 608 x 342"},
      {"life", life, 640, 360, "Resolution detected: 640 x 360"},
      {"life", life, 720, 404, "Resolution detected: 720 x 404"},
      {"mandelbrot", "mandelbrot=rate=25", 640, 360, "Resolution detected: 640 x 360"},
      // Padding of four rows, shorter than a block.
      {"mandelbrot", "mandelbrot=rate=25", 704, 396, "Resolution detected: 704 x 396"},
      {"life", life, 520, 380, "Resolution detected: 520 x 380"},
      {"testsrc2", "testsrc2=rate=25", 640, 360, kPlainBottom},
      // The first three keyframes have a black bar at the bottom, which
      // shows nothing; the later ones show where the picture ends.
      {"life-bar-first", life + ",drawbox=y=ih-40:h=40:color=black:t=fill:enable='lt(t\\,6)'", 640, 360,
       "Resolution detected: 640 x 360"},
  };
  for (const OffGrid& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string name = c.name + "-" + size;
    SCOPED_TRACE(name);
    const std::string clip = cachedClip("div3-offgrid-" + name + ".avi",
                                        "-f lavfi -i " + shellQuote(c.source + ",scale=" + std::to_string(c.width) +
                                                                    ":" + std::to_string(c.height) +
                                                                    ",trim=duration=12") +
                                            " -c:v msmpeg4 -vtag div3 -g 50 -q:v 2");
    Bytes bytes = readFileBytes(clip);
    std::fill_n(bytes.begin(), 8192, 0);
    const std::string in = saveScratch("offgrid-" + name + ".avi", bytes);
    const CommandResult run = runKinotrail({in, scratchPath("offgrid-preview.avi"), "-n", "1"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
  }
}


namespace {

// A 20 s div3 clip at 25 fps, a keyframe every 2 s, of the example footage
// `footage` through `filter` (crops and pans) scaled to `size`, its head
// zero-filled.
Bytes headlessRealClip(const std::string& footage, const std::string& filter, const std::string& size, int quantizer,
                       const std::string& name) {
  // A clip is looped, a photo repeated.
  const std::string repeat = footage.find(".avi") != std::string::npos ? ":loop=0" : ",loop=loop=-1:size=1";
  const std::string graph = "movie=" + realFootage(footage) + repeat + ",settb=1/25,setpts=N,fps=25" + filter + ",scale=" +
                            size.substr(0, size.find('x')) + ":" + size.substr(size.find('x') + 1) +
                            ",trim=duration=20[v]";
  const std::string clip = cachedClip("div3-real-" + name + "-" + size + "-q" + std::to_string(quantizer) + ".avi",
                                      "-filter_complex " + shellQuote(graph) + " -map '[v]' -c:v msmpeg4 -vtag div3 " +
                                          "-g 50 -q:v " + std::to_string(quantizer));
  return headless(clip, 8192);
}

}  // namespace

// The wrong successes on real footage: the street camera and the film at
// 480 x 272 with black frames (816 x 160 has as many macroblocks, and a
// black keyframe decodes cleanly at both), and the Cinepak clip run as div3
// at the size it has.
TEST(WrongSuccess, OnRealFootageTheRightSizeOrNothing) {
  if (realFootage("vtest.avi").empty() || realFootage("Megamind.avi").empty() || realFootage("tree.avi").empty()) {
    GTEST_SKIP() << "no opencv-doc example footage";
  }
  struct Case {
    std::string name;
    std::function<Bytes()> input;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // A black frame every 4 s; the encoder puts keyframes on the cuts into
  // and out of it.
  const auto streetFades = [] {
    return headless(cachedClip("div3-real-street-fades-480x272.avi",
                               "-i " + shellQuote(realFootage("vtest.avi")) + " -t 30 -vf " +
                                   shellQuote("scale=480:272,fps=25,drawbox=color=black:t=fill:"
                                              "enable='eq(mod(n\\,100)\\,0)'") +
                                   " -an -c:v msmpeg4 -vtag div3 -g 250 -q:v 4"),
                    8192);
  };
  // Three keyframes in four black, no scene cuts.
  const auto filmFades = [] {
    return headless(cachedClip("div3-real-film-fades-480x272.avi",
                               "-i " + shellQuote(realFootage("Megamind.avi")) + " -vf " +
                                   shellQuote("scale=480:272,fps=25,drawbox=color=black:t=fill:"
                                              "enable='lt(mod(n\\,200)\\,101)*eq(mod(n\\,50)\\,0)'") +
                                   " -an -c:v msmpeg4 -vtag div3 -g 50 -sc_threshold 1000000000 -q:v 4"),
                    8192);
  };
  const Case cases[] = {
      {"street-fades", streetFades, {}, 0, "Resolution detected: 480 x 272\n"},
      {"film-fades", filmFades, {}, 0, "Resolution detected: 480 x 272 "},
      {"tree-cinepak", [] { return headless(realFootage("tree.avi"), 8192); }, {"-h", "320", "-v", "240"}, 1,
       "The keyframes do not decode as div3 at 320 x 240; the file may be in another codec.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const CommandResult run = runOnFresh("real-wrong-" + c.name, c.input(), c.args, out);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
    if (c.status != 0) {
      EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no preview";
      continue;
    }
    EXPECT_EQ(probeStreamField(out, "v:0", "width"), "480");
    EXPECT_EQ(probeStreamField(out, "v:0", "height"), "272");
    const DecodeReport decoded = decodeWithFfmpeg(out);
    EXPECT_EQ(decoded.errors, "");
    EXPECT_GT(decoded.videoFrames, 0);
  }
}

// Sizes off the 16-pixel grid on real footage: the street camera, the film
// and photos, cropped and panned. Padding of four lines or two shares a
// block with the picture and shows only by how little its lines differ;
// a film's black bar at the bottom shows nothing, and the run says so.
TEST(WrongSuccess, OffGridSizesOnRealFootage) {
  if (realFootage("vtest.avi").empty() || realFootage("Megamind.avi").empty()) {
    GTEST_SKIP() << "no opencv-doc example footage";
  }
  struct OffGrid {
    std::string name;
    std::string footage;
    std::string filter;  // after the footage is at 25 fps
    std::string size;
    int quantizer;
    std::string line;
  };
  const char kPlainBottom[] = "The keyframes' picture bottom is plain, which shows nothing of where it ends";
  // Where one keyframe misjudges a few lines of padding against several
  // that show the bottom only roughly, the run says so.
  const char kRoughBottom[] =
      "The keyframes' last lines nearly repeat, which shows only roughly where the picture ends at its bottom";
  const std::string pan = ",crop=600:420:'t*8':'t*4'";
  const std::string filmLower = ",crop=600:400:'mod(t*20\\,120)':128";
  const OffGrid cases[] = {
      {"street", "vtest.avi", "", "520x380", 3, "Resolution detected: 520 x 380\n"},
      {"street-pan", "vtest.avi", pan, "704x396", 5, "Resolution detected: 704 x 396\n"},
      {"street", "vtest.avi", "", "720x404", 5, "Resolution detected: 720 x 404\n"},
      {"film-lower", "Megamind.avi", filmLower, "608x342", 3, "Resolution detected: 608 x 342\n"},
      {"photo-pan", "graf1.png", ",crop=640:480:'t*7':'t*5'", "640x360", 5, "Resolution detected: 640 x 360\n"},
      {"photo-pan", "baboon.jpg", ",crop=400:300:'t*5':'t*10'", "520x380", 5, "Resolution detected: 520 x 380\n"},
      {"film", "Megamind.avi", "", "640x360", 3, kPlainBottom},
      {"street", "vtest.avi", "", "520x380", 8, kRoughBottom},
      {"street", "vtest.avi", "", "720x404", 7, kRoughBottom},
      {"street", "vtest.avi", "", "608x342", 8, kRoughBottom},
      {"street-lower", "vtest.avi", ",crop=512:384:0:192", "704x396", 8, kRoughBottom},
  };
  for (const OffGrid& c : cases) {
    const std::string name = c.name + "-" + c.footage.substr(0, c.footage.find('.'));
    SCOPED_TRACE(name + " " + c.size + " q" + std::to_string(c.quantizer));
    if (realFootage(c.footage).empty()) continue;
    const std::string in =
        saveScratch("real-offgrid-" + name + ".avi", headlessRealClip(c.footage, c.filter, c.size, c.quantizer, name));
    const CommandResult run = runKinotrail({in, scratchPath("real-offgrid-preview.avi"), "-n", "1"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, c.line)) << run.output;
  }
}
