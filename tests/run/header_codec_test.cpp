// SPDX-License-Identifier: GPL-2.0-or-later
// The codec that an input's own AVI header names, as the binary honours it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// Offsets hold for the usual header layout, a single RIFF with the video stream first. The strf
// tag sits at 164, its data follows the 8-byte chunk header at 172, and biCompression lies 16
// bytes into that: 164 + 8 + 16 = 188.
constexpr std::size_t kCompressionOffset = 188;  // strf biCompression

constexpr std::size_t kFormatTagOffset = 164;    // "strf"

// The standard clip cut in half, its header's compression code replaced
// (and its format tag too, when `formatTag` is given).
std::string div3ClipNaming(const std::string& name, const std::string& code, const char* formatTag = nullptr) {
  // The edits go to bytes in memory, and the result is saved under another name.
  Bytes bytes = readFileBytes(div3Mp3Clip());
  truncateTo(bytes, bytes.size() / 2);
  // Four bytes are copied unchecked, so formatTag must hold at least four characters, as "JUNK"
  // does.
  if (formatTag != nullptr) std::copy_n(formatTag, 4, bytes.begin() + kFormatTagOffset);
  // Only a code of exactly four characters is written, its letter case kept; any other length,
  // such as the empty string of the "uncompressed" case, stores zero.
  if (code.size() == 4) {
    std::copy(code.begin(), code.end(), bytes.begin() + kCompressionOffset);
  } else {
    putLe32(bytes, kCompressionOffset, 0);
  }
  // Each caller needs a name of its own: the whole case table is built before the first run, so a
  // repeated name would replace an earlier case's input.
  return saveScratch(name, bytes);
}

std::string cinepakClip() {
  return cachedClip("cinepak-320x240.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v cinepak");
}

// As a char array it cannot be added to a string literal, hence the std::string(...) around it
// wherever it starts a report.
const char kHeaderLines[] =
    "No null padding at start of file...\n\nAVI Header present at beginning of file.\n"
    "Resolution is 512 x 384.\nFramerate is 25.000000 frames per second.\n";

}  // namespace

TEST(HeaderCodec, MappedCodesChooseTheCodecAndOthersEndTheRun) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> switches;
    // Being one unbroken block, it also proves that nothing comes between its lines: "\nAudio"
    // straight after the header lines means no note about the header's codec was printed.
    std::string report;  // printed as one block
    int status;          // a refused run leaves the output path alone
  };
  // Expected only where no -c is given. In the DIV4 case these lines still come first, as the
  // switch to div4 is reported after the header is read.
  const std::string defaultLines = "No codec entered, using default (div3)...\nUsing div3 codec (DivX3 Low Motion).\n";
  const Case cases[] = {
      {"div3 as the default", div3ClipNaming("div3.avi", "div3"), {}, defaultLines + kHeaderLines + "\nAudio", 0},
      {"MP43 is div3", div3ClipNaming("mp43.avi", "MP43"), {}, defaultLines + kHeaderLines + "\n", 0},
      // Without the format where the fixed offsets expect it, the header
      // names no codec, and the run goes on as it always did.
      {"header laid out otherwise", div3ClipNaming("elsewhere.avi", "cvid", "JUNK"), {},
       defaultLines + kHeaderLines + "\nAudio", 0},
      {"DIV4 chooses div4", div3ClipNaming("div4.avi", "DIV4"), {},
       defaultLines + kHeaderLines +
           "The file's header names codec DIV4, so the div4 codec is used instead.\n"
           "Using div4 codec (DivX3 Fast Motion).\n\n",
       0},
      {"-c agrees", div3ClipNaming("agree.avi", "DIV3"), {"-c", "div3"},
       "\nUsing div3 codec (DivX3 Low Motion).\n" + std::string(kHeaderLines) + "\n", 0},
      {"-c differs", div3ClipNaming("differs.avi", "DIV4"), {"-c", "div3"},
       std::string(kHeaderLines) + "The file's header names codec DIV4; using div3 as given with -c.\n\n", 0},
      {"-c against an unknown code", div3ClipNaming("unknown-given.avi", "H264"), {"-c", "div3"},
       std::string(kHeaderLines) + "The file's header names codec H264; using div3 as given with -c.\n\n", 0},
      {"uncompressed", div3ClipNaming("zero.avi", ""), {},
       std::string(kHeaderLines) +
           "The file's header names codec 0x00000000, which Kinotrail cannot preview; give a codec with -c to "
           "try anyway.\n\nThank you",
       1},
      {"Cinepak", cinepakClip(), {},
       "Resolution is 320 x 240.\nFramerate is 25.000000 frames per second.\n"
       "The file's header names codec cvid, which Kinotrail cannot preview; give a codec with -c to try anyway.\n",
       1},
      {"Cinepak with -c", cinepakClip(), {"-c", "div3"},
       "Framerate is 25.000000 frames per second.\nThe file's header names codec cvid; using div3 as given with "
       "-c.\n\nThe keyframes do not decode as div3 at 320 x 240; the file may be in another codec.\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this output path, so the file is removed before each run; otherwise a
    // preview from an earlier case would fail the check that a refused run creates none.
    const std::string out = scratchPath("header-codec-out.avi");
    ::unlink(out.c_str());
    std::vector<std::string> args = {c.input, out, "-n", "2"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const CommandResult run = runKinotrail(args);
    EXPECT_TRUE(contains(run.output, c.report)) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 1) {
      EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no output is created";
    }
  }
}

TEST(HeaderCodec, ForcedDetectionUsesTheHeadersCodec) {
  // ffmpeg's mpeg4 encoder would by default put FMP4 in the header; -vtag makes it XVID.
  Bytes bytes = readFileBytes(cachedClip("header-xvid-704x396.avi",
                                         "-f lavfi -i testsrc2=size=704x396:rate=25:duration=2 -c:v mpeg4 -vtag XVID"));
  truncateTo(bytes, bytes.size() / 2);
  const std::string out = scratchPath("forced-xvid-out.avi");
  const CommandResult run = runKinotrail({saveScratch("forced-xvid.avi", bytes), out, "-f"});
  // Fatal, unlike the checks after it, because the last one probes the preview that only a
  // successful run leaves.
  ASSERT_EQ(run.status, 0) << run.output;
  // No "Resolution is" line stands before the framerate: under -f the size comes from the
  // keyframe, while the codec still comes from the header.
  EXPECT_TRUE(contains(run.output,
                       "\nForcing resolution detection...\nFramerate is 25.000000 frames per second.\n"
                       "The file's header names codec XVID, so the xvid codec is used instead.\n"
                       "Using xvid codec (MPEG-4 ASP: Xvid, DivX 5 and later).\n\n"
                       "Keyframe #1 states a resolution of 704 x 396.\n"))
      << run.output;
  EXPECT_TRUE(contains(run.output, "Resolution detected: 704 x 396\n"));
  // The preview's own tag shows that the header's codec, not the default div3, reached the written
  // file.
  EXPECT_EQ(probeStreamField(out, "v:0", "codec_tag_string"), "XVID");
}
