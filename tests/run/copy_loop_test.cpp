// SPDX-License-Identifier: GPL-2.0-or-later
// The frame copy loop on synthetic inputs, judged by the preview's index.
#include <gtest/gtest.h>

#include "support/chunk_fixture.h"
#include "support/clips.h"
#include "support/test_bytes.h"

namespace {

// Builds small AVI streams chunk by chunk, runs the program on them and checks which chunks reach
// the preview. copy() saves the fixture, runs it at 320 x 240 and, when the run succeeds, reads
// back the preview's index and bytes; kinds() condenses that index to a string such as KDKDD for
// comparison. Differing payload sizes tell chunks of the same kind apart, and the console text
// supplies the skip and byte counts. The disk-full case goes through a shell instead, since it
// needs a file size limit.
struct Copied {
  CommandResult run;
  std::vector<IndexedChunk> index;
  Bytes output;
};

// The picture size is passed on the command line, with -h as the width and -v as the height. Index
// and output stay empty when the run fails, so callers assert the status before they index into
// them. Calls with the same name reuse the same input and preview paths.
Copied copy(const std::string& name, const ChunkFixture& f, std::vector<std::string> extra = {}) {
  const std::string in = saveScratch(name + ".avi", f.bytes());
  const std::string out = scratchPath(name + "-preview.avi");
  std::vector<std::string> args = {in, out, "-h", "320", "-v", "240"};
  args.insert(args.end(), extra.begin(), extra.end());
  Copied copied;
  copied.run = runKinotrail(args);
  if (copied.run.status == 0) {
    copied.index = readAviIndex(out);
    copied.output = readFileBytes(out);
  }
  return copied;
}

// Kinds of the copied chunks, in order: K keyframe, D delta, A audio.
std::string kinds(const std::vector<IndexedChunk>& index) {
  std::string text;
  // Any tag but 01wb counts as video here, so audio left under 00wb would show up as K or D.
  for (const auto& e : index) text += e.tag == "01wb" ? 'A' : (e.keyframe() ? 'K' : 'D');
  return text;
}

// A real keyframe at the size the runs give: the run checks that one of its
// first keyframes decodes, and filler never does.
const Bytes& realKey() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const Bytes key = realDiv3Keyframe(320, 240);
  return key;
}

// The closing line's count of movie bytes.
std::string movieBytes(std::size_t bytes) { return "\n" + std::to_string(bytes) + " bytes ("; }

// The last progress line and the closing byte count.
std::string lastProgress(const std::string& out) {
  const auto end = out.rfind(").\r");
  // Progress lines overwrite each other with \r, so the last one starts after the \r before its
  // own end. With no earlier \r, start is npos and start + 1 wraps to 0, which takes the text from
  // its beginning.
  const auto start = out.rfind('\r', end - 1);
  return out.substr(start + 1, end - start + 2);
}

}  // namespace

TEST(CopyLoop, ChainBreaksAtAnUnsoundDelta) {
  ChunkFixture f;
  f.zeros(16).key(101).delta(50);
  f.chunkDeclared("00dc", payload(50, 0x40), 60);  // unsound delta
  f.delta(51).delta(52).chunk("00dc", realKey()).delta(54).delta(55);
  const Copied c = copy("chain", f);
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(kinds(c.index), "KDKDD");
  EXPECT_EQ(c.index[1].size, 50u);
  EXPECT_EQ(c.index[3].size, 54u);
  // The unsound delta and the two after it are skipped; the last chunk ends
  // where the file does, so it is whole.
  EXPECT_EQ(lastProgress(c.run.output), "5/3 frames written/skipped (2/0 key, 3/3 delta, 0/0 audio).\r");
  // The sum has payload sizes alone: neither the 8-byte chunk headers nor the three skipped deltas
  // count.
  EXPECT_TRUE(contains(c.run.output, movieBytes(101 + 50 + realKey().size() + 54 + 55))) << c.run.output;
}

TEST(CopyLoop, AudioKeptOnlyWhenDetectedAndInTheChain) {
  ChunkFixture f;
  f.zeros(16).chunk("01wb", mp3Frames(4, 144, 0x18));  // before the first keyframe
  f.chunk("00dc", realKey()).chunk("01wb", mp3Frames(4, 144, 0x18)).delta(60).chunk("00wb", mp3Frames(4, 144, 0x18)).delta(61);
  // The chunk declares 30 bytes but holds four 144-byte frames, so delta 62 is dropped and copying
  // resumes at key 100.
  f.chunkDeclared("01wb", mp3Frames(4, 144, 0x18), 30);  // unsound audio breaks the chain
  f.delta(62).key(100).chunk("01wb", mp3Frames(3, 144, 0x18)).chunk("idx1", payload(16, 0));
  const Copied detected = copy("audio", f, {"-a"});
  ASSERT_EQ(detected.run.status, 0) << detected.run.output;
  // A 144-byte MP3 frame at 32000 Hz means 32 kbit/s (144 * 32000 / 32000 = 144); the report shows
  // it as 32 * 1024.
  EXPECT_NE(detected.run.output.find("Audio stream detected: Codec mp3, bitrate 32768, samplerate 32000.\n\n"),
            std::string::npos);
  EXPECT_EQ(kinds(detected.index), "KADADKA");
  EXPECT_EQ(detected.index[1].tag, "01wb");
  EXPECT_EQ(detected.index[3].tag, "01wb") << "stream-0 audio is written as 01wb too";

  const Copied plain = copy("audio", f);
  ASSERT_EQ(plain.run.status, 0);
  EXPECT_NE(plain.run.output.find("Audio extraction not enabled.\n\n"), std::string::npos);
  EXPECT_EQ(kinds(plain.index), "KDDK") << "the unsound audio chunk still breaks the chain";
  // Five skipped: delta 62 and four audio chunks. The audio ahead of the first keyframe is not in
  // the count.
  EXPECT_EQ(lastProgress(plain.run.output), "4/5 frames written/skipped (2/0 key, 2/1 delta, 0/4 audio).\r");
}

TEST(CopyLoop, AudioAfterABrokenChainWaitsForTheNextKeyframe) {
  ChunkFixture f;
  f.zeros(16).chunk("00dc", realKey()).chunk("01wb", mp3Frames(4, 144, 0x18)).chunk("01wb", mp3Frames(4, 144, 0x18)).chunk("01wb", mp3Frames(4, 144, 0x18));
  f.chunkDeclared("00dc", payload(50, 0x40), 60);  // unsound delta breaks the chain
  f.chunk("01wb", mp3Frames(4, 144, 0x18)).key(100).delta(50).chunk("idx1", payload(16, 0));
  const Copied c = copy("audio-broken", f, {"-a"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(contains(c.run.output, "Audio stream detected")) << c.run.output;
  // The fourth sound audio chunk follows the unsound delta, so it is left out even though it is
  // whole itself.
  EXPECT_EQ(kinds(c.index), "KAAAKD");
}

TEST(CopyLoop, DiskFillingAtTheEndFailsTheRun) {
  // The preview is staged in memory and reaches the file only when it is
  // finished: with room for 64 KiB, the header fits and the finish fails.
  ChunkFixture f;
  f.zeros(16).key(1000);
  for (int i = 0; i < 300; ++i) f.delta(1000);
  // Lies beyond the 200000-byte limit, so it gives the decoding check a real keyframe without
  // entering the byte count.
  f.chunk("00dc", realKey());
  const std::string in = saveScratch("disk-fills.avi", f.bytes());
  const std::string out = scratchPath("disk-fills-preview.avi");
  // Ignoring XFSZ, which the program inherits, turns an oversized write into a "File too large"
  // error instead of a fatal signal. The limit is met exactly by 200 chunks of 1000 bytes, the key
  // and 199 deltas.
  const CommandResult run = runCommand("trap '' XFSZ; ulimit -f 64; " + shellQuote(KINOTRAIL_BINARY) + " " +
                                       shellQuote(in) + " " + shellQuote(out) + " -h 320 -v 240 -s 200000");
  EXPECT_EQ(run.status, 1) << run.output;
  const auto written = run.output.find("\n200000 bytes (0.190735 MB) of movie data written.\n");
  const auto failed = run.output.find("\nWriting output file " + out + " failed: File too large\n");
  ASSERT_NE(written, std::string::npos) << run.output;
  ASSERT_NE(failed, std::string::npos) << run.output;
  EXPECT_LT(written, failed) << "the copy ran to its end before the write failed";
}

TEST(CopyLoop, PaletteChunksAndIndexEndTheWalk) {
  ChunkFixture f;
  f.zeros(16).chunk("00dc", realKey()).chunk("00pc", payload(20, 0x80)).delta(30);
  // Declares 77 bytes for 20. An unsound video delta here would cost delta 31 its place, but the
  // palette chunk does not.
  f.chunkDeclared("00pc", payload(20, 0x80), 77);
  f.delta(31).chunk("idx1", payload(32, 0)).key(100).key(100);
  const Copied c = copy("palette", f);
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(kinds(c.index), "KDD") << "palette changes neither count nor break the chain; idx1 ends the walk";
  std::size_t bonkers = 0;
  for (auto at = c.run.output.find("Bonkers event type found...\n"); at != std::string::npos;
       at = c.run.output.find("Bonkers event type found...\n", at + 1)) {
    ++bonkers;
  }
  EXPECT_EQ(bonkers, 1u) << "only the sound palette chunk is reported";
}

TEST(CopyLoop, LimitsStopBeforeTheNextChunk) {
  ChunkFixture f;
  f.zeros(16).delta(40).chunk("00dc", realKey()).delta(40).key(100).delta(40).key(100).delta(40);
  // -n counts keyframes, not frames: 1 stops after K, while 2 lets the delta between the keyframes
  // through and gives KDK.
  const Copied one = copy("limits", f, {"-n", "1"});
  ASSERT_EQ(one.run.status, 0);
  EXPECT_EQ(kinds(one.index), "K");
  const Copied bytes = copy("limits", f, {"-s", "1"});
  EXPECT_EQ(kinds(bytes.index), "K");
  const std::size_t first = realKey().size() + 40;
  const Copied exact = copy("limits", f, {"-s", std::to_string(first)});
  EXPECT_EQ(kinds(exact.index), "KD") << "a limit met exactly stops the copy";
  // One byte more than K and D hold, so the next keyframe is still copied whole. Were the 8-byte
  // headers counted, the copy would already have stopped at KD.
  const Copied some = copy("limits", f, {"-s", std::to_string(first + 1)});
  EXPECT_EQ(kinds(some.index), "KDK") << "the limit is tested before each chunk";
  const Copied two = copy("limits", f, {"-n", "2"});
  EXPECT_EQ(kinds(two.index), "KDK");
}

TEST(CopyLoop, SpanSlackCountsButIsNotCopiedAndDbBecomesDc) {
  ChunkFixture f;
  // The 2 is slack: bytes after the 1000-byte payload that belong to no chunk.
  f.zeros(16).chunk("00db", payload(1000, 5), 2).delta(40).chunk("00dc", realKey());
  const Copied c = copy("slack", f);
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  // Asserted rather than expected, because the lines below read entries 0 and 1 without a bounds
  // check.
  ASSERT_EQ(kinds(c.index), "KDK");
  EXPECT_EQ(c.index[0].tag, "00dc");
  EXPECT_EQ(c.index[0].size, 1000u);
  EXPECT_EQ(c.index[0].tagOffset, 6156u);
  // The next tag follows the 8-byte header and 1000 payload bytes directly, at 7164; copied slack
  // would have moved it to 7166.
  EXPECT_EQ(c.index[1].tagOffset, 6156u + 8 + 1000);
  EXPECT_TRUE(contains(c.run.output, movieBytes(1000 + 2 + 40 + realKey().size()))) << c.run.output;
  // The payload is copied byte for byte.
  const Bytes source = payload(1000, 5);
  // 6164 is the first chunk's tag offset, 6156, plus its 8-byte header.
  EXPECT_TRUE(std::equal(source.begin(), source.end(), c.output.begin() + 6164));
}

TEST(CopyLoop, StartKeyframeIsTheFirstChunkCopied) {
  ChunkFixture f;
  f.zeros(16).key(100).delta(40).key(120).delta(41).chunk("00dc", realKey());
  const Copied c = copy("start", f, {"-k", "2"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(kinds(c.index), "KDK");
  // Size 120 identifies the second keyframe; the first one has 100 bytes.
  EXPECT_EQ(c.index[0].size, 120u);
}
