// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/mp4/iso_media_probe.h"

#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/iso_boxes.h"
#include "run/run_report.h"

namespace {

// Writes small made-up files to scratch, opens them as real input and checks where probeIsoMedia
// finds the moov, and whether it got there by walking the boxes or had to search for it. The
// helper keeps what openInput prints out of the test log; if opening fails, it records a failure
// and returns an empty InputFile, so the test goes on to its own checks.
InputFile opened(const Bytes& bytes) {
  testing::internal::CaptureStdout();
  std::optional<InputFile> input = openInput(saveScratch("probe.mp4", bytes), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(input);
  return input ? std::move(*input) : InputFile();
}

Bytes moov() { return box("moov", join({box("mvhd", Bytes(100, 1)), box("trak", Bytes(40, 2))})); }
Bytes ftyp() { return box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0}); }
// A media box whose bytes hold "moov" as text, with no mvhd after it.
Bytes mdat(std::size_t size) {
  // The decoy is 16 bytes long and starts 100 bytes into the body, so size must be at least 116 or
  // the copy writes past the end.
  Bytes body(size, 0x42);
  const Bytes decoy = box("moov", box("free", {}));
  std::copy(decoy.begin(), decoy.end(), body.begin() + 100);
  return box("mdat", body);
}

TEST(IsoMediaProbe, FindsTheMoovWhereverItIs) {
  struct Case {
    const char* name;
    Bytes file;
    std::size_t zeroedHead;
    bool walked;
    bool cut;
  };
  const Bytes front = join({ftyp(), moov(), mdat(4000)});
  const Bytes end = join({ftyp(), mdat(4000), moov()});
  const Case cases[] = {
      {"faststart", front, 0, true, false},
      {"moov at the end", end, 0, true, false},
      {"QuickTime: no ftyp, wide and mdat first", join({box("wide", {}), mdat(3000), moov()}), 0, true, false},
      {"64-bit mdat size", join({ftyp(), largeBox("mdat", Bytes(500, 7)), moov()}), 0, true, false},
      {"head zeroed past the mdat's header", end, 1000, false, false},
      {"moov cut by the end", Bytes(end.begin(), end.end() - 30), 0, true, true},
      {"head zeroed, moov cut", Bytes(end.begin(), end.end() - 30), 1000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.file;
    std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.zeroedHead), 0);
    const IsoMediaProbe probe = probeIsoMedia(opened(file));
    EXPECT_TRUE(probe.isoMedia);
    ASSERT_TRUE(probe.moov.found());
    // Except in the faststart file the moov comes last, so its start is counted back from the end.
    // It is 164 bytes long: 4188 - 164 = 4024 in the whole file, and 4158 - 134 = 4024 with 30
    // bytes cut off.
    const std::size_t at = c.file == front ? ftyp().size() : c.file.size() - (c.cut ? moov().size() - 30 : moov().size());
    EXPECT_EQ(probe.moov.offset, at);
    EXPECT_EQ(probe.moov.walked, c.walked);
    EXPECT_EQ(probe.moov.cut, c.cut);
    // A cut moov is given the size that is really there, 134 bytes here, not the 164 its header
    // states.
    EXPECT_EQ(probe.moov.size, c.cut ? c.file.size() - at : moov().size());
  }
}

TEST(IsoMediaProbe, MoovAcrossTheScansBlocks) {
  // The scan reads 4 MiB at a time; the moov's type straddles the first
  // block's end.
  Bytes file(4u << 20, 0);
  const Bytes m = moov();
  // With six bytes taken off, the moov's four size bytes and "mo" end the first block, and "ov"
  // opens the second.
  file.resize(file.size() - 6);
  file.insert(file.end(), m.begin(), m.end());
  file[10] = 0x55;  // not all zeros
  const IsoMediaProbe probe = probeIsoMedia(opened(file));
  EXPECT_TRUE(probe.isoMedia);
  EXPECT_EQ(probe.moov.offset, (4u << 20) - 6);
}

TEST(IsoMediaProbe, OtherFilesAndLostIndexes) {
  // A cut download whose moov was to come last: ISO media, no index.
  const Bytes cut = join({ftyp(), mdat(4000)});
  // The file ends after 3024 bytes, inside the mdat, whose decoy is still there. Taking that for
  // the index would make found() true.
  const IsoMediaProbe noMoov = probeIsoMedia(opened(Bytes(cut.begin(), cut.end() - 1000)));
  EXPECT_TRUE(noMoov.isoMedia);
  EXPECT_FALSE(noMoov.moov.found());
  // An AVI, whole or with its head lost, and a file of zeros.
  Bytes avi = join({Bytes{'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' '}, Bytes(4000, 0x33)});
  EXPECT_FALSE(probeIsoMedia(opened(avi)).isoMedia);
  // The zeros wipe out the RIFF header but leave the 0x33 bytes behind them, so this is not the
  // same case as the file of zeros below.
  std::fill(avi.begin(), avi.begin() + 500, 0);
  EXPECT_FALSE(probeIsoMedia(opened(avi)).isoMedia);
  EXPECT_FALSE(probeIsoMedia(opened(Bytes(4096, 0))).isoMedia);
}

}  // namespace
