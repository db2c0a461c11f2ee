// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/codec_table.h"
#include "source/chunk_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "source/input_file.h"
#include "support/chunk_fixture.h"
#include "support/h264_units.h"
#include "run/run_report.h"

namespace {

// Opens `bytes` as an input, without its size lines.
InputFile loadBytes(const std::string& name, const Bytes& bytes) {
  // Opening prints to stdout, so the output is captured and dropped. The capture has to be ended
  // before the next one starts, which is why both calls stand around the one open.
  testing::internal::CaptureStdout();
  std::optional<InputFile> opened = openInput(saveScratch(name, bytes), runReport());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(opened);
  // EXPECT_TRUE records a failure but does not leave the function, so a failed open still needs a
  // value to return: an empty InputFile instead of dereferencing an empty optional.
  return opened ? std::move(*opened) : InputFile();
}

InputFile load(const ChunkFixture& fixture) { return loadBytes("scan.bin", fixture.bytes()); }

// Turns findNextByTag's two results into one value. The search leaves the kind alone when it finds
// nothing, so None is decided by the returned ref and not by the kind. `ref`, when given, is set
// either way and may then hold kNotFound. Reaching an index counts as a find: it comes back as
// IndexReached, not as None.
ChunkKind kindAt(const ChunkScanner& scanner, std::uint64_t from, ChunkRef* ref = nullptr) {
  ChunkKind kind = ChunkKind::IndexReached;
  const ChunkRef found = scanner.findNextByTag(from, kind);
  if (ref != nullptr) *ref = found;
  return found == kNotFound ? ChunkKind::None : kind;
}

}  // namespace

// A search takes in a tag that starts exactly at its offset. A ref is the offset just behind the
// four tag bytes, where the size field begins, so searching from ref + 1 cannot meet the same tag
// again.
TEST(ChunkScanner, FindsTagAtStartOffsetAndStepsPastIt) {
  ChunkFixture f;
  f.zeros(100).key().delta().audio();
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecDiv3, 100);
  ChunkKind kind{};
  EXPECT_EQ(scanner.findNextByTag(f.tagOffset(0), kind), f.ref(0));
  EXPECT_EQ(kind, ChunkKind::Keyframe);
  EXPECT_EQ(scanner.findNextByTag(f.ref(0) + 1, kind), f.ref(1));
  EXPECT_EQ(kind, ChunkKind::DeltaFrame);
  EXPECT_EQ(scanner.findNextByTag(f.ref(1) + 1, kind), f.ref(2));
  EXPECT_EQ(kind, ChunkKind::Audio);
  // PaletteChange occurs nowhere in this fixture, so any write to kind by the failing search would
  // show.
  kind = ChunkKind::PaletteChange;
  EXPECT_EQ(scanner.findNextByTag(f.ref(2) + 1, kind), kNotFound);
  EXPECT_EQ(kind, ChunkKind::PaletteChange) << "kind is left alone when nothing is found";
}

// The scanner's data start is the tag of chunk 1, so chunk 0 is not counted although it is a
// keyframe by its bytes. Chunk 1 is passed over for its stream number, which makes chunk 3 the
// first keyframe and chunk 4 the second.
TEST(ChunkScanner, CountsKeyframesFromDataStartAndStopsAtIndex) {
  ChunkFixture f;
  f.key(64, "00dc");          // 0: before the data start
  f.key(64, "01dc");          // 1: stream 1, never a keyframe for the keyframe searches
  f.delta();                  // 2
  f.key(64, "00db");          // 3
  f.key();                    // 4
  f.chunk("idx1", payload(32, 0));  // 5
  f.key();                    // 6: after the index
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecDiv3, f.tagOffset(1));
  EXPECT_EQ(scanner.findNthKeyframe(1), f.ref(3));
  EXPECT_EQ(scanner.findNthKeyframe(2), f.ref(4));
  EXPECT_EQ(scanner.findNthKeyframe(3), kNotFound) << "idx1 ends the count";
  // Keyframes are numbered from 1, so zero and negative numbers find nothing.
  EXPECT_EQ(scanner.findNthKeyframe(0), kNotFound);
  EXPECT_EQ(scanner.findNthKeyframe(-12), kNotFound);
  EXPECT_EQ(scanner.findNextKeyframe(f.ref(4) + 1), kNotFound);
  // The index stops a search that meets its tag. This one starts behind that tag and so reaches
  // the keyframe after the index; nothing is remembered from the searches before.
  EXPECT_EQ(scanner.findNextKeyframe(f.ref(5) + 1), f.ref(6));
  EXPECT_EQ(kindAt(scanner, f.ref(4) + 1), ChunkKind::IndexReached);
  EXPECT_EQ(kindAt(scanner, f.tagOffset(1)), ChunkKind::Keyframe) << "01dc is a chunk for the chunk walk";
}

// "idx1" with a size that is no whole number of 16-byte entries is payload
// data: it neither ends the keyframe count nor the walk.
TEST(ChunkScanner, AnIndexTagWithAnOddSizeIsData) {
  // 40 bytes are two and a half entries, whereas the 32 bytes of the index in the test before are
  // two. The tag is passed over, so the next thing found after chunk 0 is chunk 2.
  ChunkFixture f;
  f.zeros(16).key();                 // 0
  f.chunk("idx1", payload(40, 0));  // 1
  f.key();                           // 2
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecDiv3, 16);
  EXPECT_EQ(scanner.findNthKeyframe(2), f.ref(2));
  EXPECT_EQ(kindAt(scanner, f.ref(0) + 1), ChunkKind::Keyframe);
}

// Each row is judged twice, by the chunk walk and by the keyframe search, because the two may
// disagree: for divx, a "00db" chunk starting with 5 is a keyframe to the walk only, and one
// starting with 00 00 01 00 is a keyframe to the search only.
TEST(ChunkScanner, KeyframeRulesByCodec) {
  struct Case {
    fourcc codec;
    std::string tag;
    Bytes data;
    ChunkKind chunkKind;  // as the chunk walk sees it
    bool keyframe;        // as the keyframe searches see it
  };
  // In MS MPEG-4 the first byte holds, from the top, two bits of picture type, five of quantizer
  // and the first bit of the slice code. 15 is 00 00111 1: an I-picture, quantizer 7, slice bit
  // set. 16 is 00 01000 0, and its clear slice bit fails the rule. 1 is 00 00000 1 with quantizer
  // 0, and 0x40 has picture type 01, so neither is a keyframe.
  const Case cases[] = {
      {kCodecDiv3, "00dc", {0, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      // MS MPEG-4: an I-picture at any quantizer but 0, with a slice code.
      {kCodecDiv3, "00dc", {1, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      {kCodecDiv3, "00dc", {15, 0x80, 0x80, 0x80}, ChunkKind::Keyframe, true},
      {kCodecDiv3, "00dc", {17, 0x80, 0x80, 0x80}, ChunkKind::Keyframe, true},
      {kCodecDiv3, "00dc", {16, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      {kCodecDiv3, "00dc", {0x40, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      {kCodecDiv4, "00dc", {0x3F, 0xF0, 0x80, 0x80}, ChunkKind::Keyframe, true},
      {kCodecMp42, "00dc", {7, 0x80, 0x80, 0x80}, ChunkKind::Keyframe, true},
      {kCodecMp42, "00dc", {0x4E, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      {kCodecDivx, "00dc", {0, 0, 1, 0}, ChunkKind::Keyframe, true},
      {kCodecDivx, "00dc", {5, 0, 1, 1}, ChunkKind::DeltaFrame, false},
      // "db" takes the first-byte rule in the chunk walk whatever the codec.
      {kCodecDivx, "00db", {5, 0x80, 0x80, 0x80}, ChunkKind::Keyframe, false},
      {kCodecDivx, "00db", {0, 0, 1, 0}, ChunkKind::DeltaFrame, true},
      {kCodecXvid, "00dc", {0, 0, 1, 0xB0}, ChunkKind::Keyframe, true},
      {kCodecXvid, "00dc", {0, 0, 1, 0xB6, 0x10}, ChunkKind::Keyframe, true},
      {kCodecXvid, "00dc", {0, 0, 1, 0xB6, 0x50}, ChunkKind::DeltaFrame, false},
      {kCodecXvid, "00dc", {0, 0, 1, 0}, ChunkKind::Keyframe, true},
      // Codecs beyond the first four judge "db" by their own rule.
      {kCodecXvid, "00db", {0, 0, 1, 0xB0}, ChunkKind::Keyframe, true},
      {kCodecXvid, "00db", {5, 0x80, 0x80, 0x80}, ChunkKind::DeltaFrame, false},
      {kCodecDiv3, "01wb", {5, 0, 1, 0}, ChunkKind::Audio, false},
      {kCodecDiv3, "00wb", {5, 0, 1, 0}, ChunkKind::Audio, false},
      {kCodecDiv3, "00pc", {5, 0, 1, 0}, ChunkKind::PaletteChange, false},
      // Other streams end the chunk before them.
      {kCodecDiv3, "02dc", {5, 0, 1, 0}, ChunkKind::Boundary, false},
      {kCodecDiv3, "02wb", {5, 0, 1, 0}, ChunkKind::Boundary, false},
      {kCodecDiv3, "01tx", {5, 0, 1, 0}, ChunkKind::Boundary, false},
      {kCodecDiv3, "12wb", {5, 0, 1, 0}, ChunkKind::None, false},
      {kCodecDiv3, "00xx", {5, 0, 1, 0}, ChunkKind::None, false},
  };
  for (const auto& c : cases) {
    ChunkFixture f;
    Bytes data = c.data;
    // The rows give only the bytes that decide. The rest of the 40-byte payload is 0x80, which is
    // no ASCII character and so cannot form a further tag.
    data.resize(40, 0x80);
    f.zeros(16).chunk(c.tag, data);
    const InputFile input = load(f);
    const ChunkScanner scanner(input, c.codec, 16);
    EXPECT_EQ(kindAt(scanner, 0), c.chunkKind) << c.tag << " " << int(c.data[0]) << " " << int(c.data[3]);
    EXPECT_EQ(scanner.findNextKeyframe(0) != kNotFound, c.keyframe) << c.tag << " " << int(c.data[0]);
  }
}

// A structure between two chunks must end the chunk before it, or its bytes would be counted as
// that chunk's payload. The walk reports it as a Boundary and goes on from there to the next real
// chunk.
TEST(ChunkScanner, StructureWhereAChunkEndsIsSteppedOverOrInto) {
  struct Case {
    std::string name;
    ChunkFixture between;  // what stands between a keyframe and a delta frame
    bool crossed;          // the delta frame is the next chunk after the structure
  };
  // The ix00 holds "00dc" in its own data, as a standard index does.
  Bytes index = payload(40, 0);
  // A false tag inside the index data: a walk that looked for tags there, instead of stepping over
  // the index by its size, would report a video chunk that does not exist.
  std::copy_n("00dc", 4, index.begin() + 8);
  const Case cases[] = {
      {"JUNK", ChunkFixture().chunk("JUNK", Bytes(24, 0)), true},
      {"odd JUNK with its pad byte", ChunkFixture().chunk("JUNK", Bytes(23, 0), 1), true},
      {"ix00", ChunkFixture().chunk("ix00", index), true},
      {"LIST rec", ChunkFixture().raw({'L', 'I', 'S', 'T', 76, 0, 0, 0, 'r', 'e', 'c', ' '}), true},
      {"LIST movi", ChunkFixture().raw({'L', 'I', 'S', 'T', 76, 0, 0, 0, 'm', 'o', 'v', 'i'}), true},
      {"RIFF AVIX", ChunkFixture().raw({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X'}), true},
      {"another stream", ChunkFixture().chunk("02wb", payload(30, 0x80)), true},
      {"LIST INFO", ChunkFixture().raw({'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'}), false},
      {"JUNK too long", ChunkFixture().chunkDeclared("JUNK", Bytes(24, 0), 4000), true},
      // Index-like bytes whose size no index could have: data, not a tag.
      {"ix00 of an implausible size", ChunkFixture().chunkDeclared("ix00", payload(40, 0), 0xFFFFFFF0u), false},
  };
  for (const Case& c : cases) {
    ChunkFixture f;
    // Bytes added with raw() get no number in the fixture, so ref(1) is the delta frame whatever
    // stands between.
    f.zeros(16).key(40).raw(c.between.bytes());
    // Where the structure's tag starts: behind the keyframe's size field and its 40 bytes. The
    // keyframe's tag is at 16 and its ref is 20, so this is 20 + 4 + 40 = 64, and the structure's
    // own ref is 68.
    const std::uint32_t between = f.ref(0) + 4 + 40;
    f.delta(40);
    const InputFile input = load(f);
    const ChunkScanner scanner(input, kCodecDiv3, 16);
    ChunkKind kind = ChunkKind::Keyframe;
    const ChunkRef after = scanner.findNextBySize(f.ref(0), ChunkKind::Keyframe, kind);
    // Bytes not recognized as a structure yield no Boundary, and the search runs on to the delta
    // frame.
    if (!c.crossed) {
      EXPECT_EQ(after, f.ref(1)) << c.name << ": not a structure, so part of the keyframe's span";
      continue;
    }
    EXPECT_EQ(after, between + 4) << c.name;
    EXPECT_EQ(kind, ChunkKind::Boundary) << c.name;
    // Because the span stops at the structure, the keyframe still matches its declared 40 bytes.
    EXPECT_TRUE(scanner.readChunk(f.ref(0), after).sizeFits) << c.name;
    ChunkKind nextKind = kind;
    // Going on from a Boundary, the walk steps over JUNK and ix00 but into a list. The lists here
    // declare 76 bytes: skipping one would lead to 64 + 8 + 76 = 148, past the end of the file at
    // 124, and the delta frame would be lost.
    EXPECT_EQ(scanner.findNextBySize(after, kind, nextKind), f.ref(1)) << c.name;
    EXPECT_EQ(nextKind, ChunkKind::DeltaFrame) << c.name;
  }
}

// The same idx1 is a Boundary when a RIFF AVIX follows and IndexReached when none does. The
// keyframe count follows that choice: it either goes on into the segment or ends at the index,
// even though a keyframe stands behind it in both files.
TEST(ChunkScanner, IndexEndsTheMovieUnlessASegmentFollows) {
  for (const bool segment : {true, false}) {
    ChunkFixture f;
    f.zeros(16).key(40).chunk("idx1", payload(32, 0));
    if (segment) f.raw({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X', 'L', 'I', 'S', 'T', 0, 0, 0, 0});
    if (segment) f.raw({'m', 'o', 'v', 'i'});
    f.key(40).delta(40);
    const InputFile input = load(f);
    const ChunkScanner scanner(input, kCodecDiv3, 16);
    ChunkKind kind = ChunkKind::Keyframe;
    ChunkRef ref = scanner.findNextBySize(f.ref(0), kind, kind);
    EXPECT_EQ(ref, f.ref(1));
    EXPECT_EQ(kind, segment ? ChunkKind::Boundary : ChunkKind::IndexReached);
    EXPECT_EQ(scanner.findNthKeyframe(2), segment ? f.ref(2) : kNotFound);
    if (!segment) continue;
    std::string walked;
    // `ref` already stands on idx1, so the first letter is the index itself. Each step hands in
    // the kind found last, since the walk needs to know what it is stepping from.
    while (ref != kNotFound) {
      walked += kind == ChunkKind::Boundary ? 'B' : kind == ChunkKind::Keyframe ? 'K' : 'D';
      ref = scanner.findNextBySize(ref, kind, kind);
    }
    EXPECT_EQ(walked, "BBBKD") << "idx1, RIFF AVIX, LIST movi, then the segment's chunks";
  }
}

// With stream numbers from the header, the tags of those streams alone are kept as video and
// audio. Here 01dc is the video and 02wb the sound, while 00wb and 00dc, which a scanner without
// numbers would keep, become boundaries.
TEST(ChunkScanner, HeaderStreamsChooseTheTagsKept) {
  ChunkFixture f;
  f.zeros(16).chunk("00wb", payload(40, 0x80)).key(40, "01dc").chunk("02wb", payload(40, 0x80)).key(40, "00dc");
  const InputFile input = load(f);
  StreamNumbers named;
  named.named = true;
  named.video = 1;
  named.audio = 2;
  const ChunkScanner scanner(input, kCodecDiv3, 16, named);
  const ChunkKind expected[] = {ChunkKind::Boundary, ChunkKind::Keyframe, ChunkKind::Audio, ChunkKind::Boundary};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kindAt(scanner, f.tagOffset(i)), expected[i]) << i;
  }
  EXPECT_EQ(scanner.findNthKeyframe(1), f.ref(1));
  EXPECT_EQ(scanner.findNthKeyframe(2), kNotFound) << "00dc is not the video stream";
  // Without named numbers the same bytes are read the other way round: 00wb is sound and 02wb
  // belongs to another stream.
  const ChunkScanner unnamed(input, kCodecDiv3, 16);
  EXPECT_EQ(kindAt(unnamed, f.tagOffset(0)), ChunkKind::Audio);
  EXPECT_EQ(kindAt(unnamed, f.tagOffset(2)), ChunkKind::Boundary);
}

TEST(ChunkScanner, XvidRuleStaysInsideTheDeclaredSize) {
  // A 4-byte chunk "00 00 01 B6" followed by a tag: the byte after it is the
  // tag's '0', whose top bits would read as an I picture.
  ChunkFixture f;
  // The top two bits of the byte after B6 give the picture type. 0x50 is 01, a P-picture, and 0x10
  // is 00, an I-picture. The '0' of a following tag is 0x30, also 00, so reading past the 4-byte
  // chunk would make it a keyframe. The first keyframe is therefore the third chunk.
  f.zeros(16).chunk("00dc", {0, 0, 1, 0xB6}).chunk("00dc", {0, 0, 1, 0xB6, 0x50, 0x80, 0x80, 0x80});
  f.chunk("00dc", {0, 0, 1, 0xB6, 0x10, 0x80, 0x80, 0x80}).delta();
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecXvid, 16);
  EXPECT_EQ(kindAt(scanner, 0), ChunkKind::DeltaFrame);
  EXPECT_EQ(scanner.findNthKeyframe(1), f.ref(2));
  // At the very end of the input: the type byte decides when it is there.
  for (const bool typeByte : {true, false}) {
    // The file ends with the picture, so there is no following chunk to read from by mistake. With
    // the type byte the chunk is a keyframe; without it nothing shows an I-picture, and the search
    // finds nothing.
    ChunkFixture tail;
    Bytes picture = {0, 0, 1, 0xB6, 0x10};
    if (!typeByte) picture.pop_back();
    tail.zeros(16).delta().chunk("00dc", picture);
    const InputFile input = load(tail);
    EXPECT_EQ(ChunkScanner(input, kCodecXvid, 16).findNextKeyframe(0), typeByte ? tail.ref(1) : kNotFound);
  }
}

TEST(ChunkScanner, SeesTagsAcrossWindowsAndAtTheVeryEnd) {
  // Tags placed around window seams and in the last bytes of a 100,000-byte
  // file: a search from early on must see every one of them.
  for (const std::uint32_t at : {8170u, 8176u, 8180u, 16352u, 98112u, 99990u, 99996u}) {
    // The tag is the only one in the file, so a miss cannot be hidden by another find. Sound is
    // used because its kind follows from the tag alone: at 99996 the tag fills the last four bytes
    // and has neither size nor data.
    Bytes bytes(100000, 0x80);
    std::copy_n("00wb", 4, bytes.begin() + at);
    const InputFile input = loadBytes("seam.bin", bytes);
    const ChunkScanner scanner(input, kCodecDiv3, 0);
    ChunkRef ref = 0;
    EXPECT_EQ(kindAt(scanner, 0, &ref), ChunkKind::Audio) << at;
    EXPECT_EQ(ref, at + 4) << at;
    // Searching from the tag itself puts it at the start of what is read, not near a seam.
    EXPECT_EQ(kindAt(scanner, at), ChunkKind::Audio) << at;
  }
}

TEST(ChunkScanner, DivxKeyframeAcrossTheWindowOverlap) {
  // The keyframe test reads up to 11 bytes past the tag: a tag just before a
  // seam must still be judged on bytes that lie in the next window's overlap.
  for (std::uint32_t at = 8160; at < 8200; ++at) {
    // Tag, size 40 and the start code 00 00 01 00 take 12 bytes. Moving them through 40
    // neighbouring offsets puts each of those bytes in turn at any seam within that range. All
    // three searches must agree at each offset.
    Bytes bytes(20000, 0x80);
    const std::uint8_t chunk[12] = {'0', '0', 'd', 'c', 40, 0, 0, 0, 0, 0, 1, 0};
    std::copy_n(chunk, sizeof chunk, bytes.begin() + at);
    const InputFile input = loadBytes("divx-seam.bin", bytes);
    const ChunkScanner scanner(input, kCodecDivx, 0);
    ChunkRef ref = 0;
    EXPECT_EQ(kindAt(scanner, 0, &ref), ChunkKind::Keyframe) << at;
    EXPECT_EQ(ref, at + 4) << at;
    EXPECT_EQ(scanner.findNextKeyframe(0), at + 4) << at;
    EXPECT_EQ(scanner.findNthKeyframe(1), at + 4) << at;
  }
}

// A tag needs its four bytes to be found, but not its data. A video chunk whose data is missing
// cannot pass the keyframe test and so counts as a delta frame.
TEST(ChunkScanner, TagInTheLastBytesNeedsWholeTagAndData) {
  ChunkFixture f;
  f.zeros(8).raw(payload(200, 0x80)).raw({'0', '0', 'd', 'c'});
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecDiv3, 8);
  EXPECT_EQ(kindAt(scanner, 0), ChunkKind::DeltaFrame) << "keyframe test bytes lie past the end";
  EXPECT_EQ(scanner.findNextKeyframe(0), kNotFound);

  ChunkFixture cut;
  cut.zeros(8).raw(payload(200, 0x80)).raw({'0', '0', 'd'});
  const InputFile cutInput = load(cut);
  EXPECT_EQ(kindAt(ChunkScanner(cutInput, kCodecDiv3, 8), 0), ChunkKind::None);

  ChunkFixture tiny;
  // The smallest file that can hold a chunk tag: the search must not ask for more bytes than the
  // tag has.
  tiny.raw({'0', '1', 'w', 'b'});
  const InputFile tinyInput = load(tiny);
  EXPECT_EQ(kindAt(ChunkScanner(tinyInput, kCodecDiv3, 0), 0), ChunkKind::Audio);
}

TEST(ChunkScanner, ReadChunkSizeTolerance) {
  struct Case {
    std::uint32_t span;
    std::uint32_t declared;
    bool sizeFits;
  };
  // The span may exceed the declared size by up to 3 bytes, and may never fall short of it. The
  // row with 0xFFFFFFFF guards the comparison: in 32 bits, 1 - 0xFFFFFFFF wraps to 2, which would
  // look like a permitted excess if the difference alone were tested.
  const Case cases[] = {
      {1000, 1000, true}, {1002, 1000, true}, {1003, 1000, true}, {1004, 1000, false},
      {1000, 1001, false}, {1, 0xFFFFFFFFu, false}, {0, 0, true},
  };
  for (const auto& c : cases) {
    ChunkFixture f;
    // The declared size is written independently of the payload, and the keyframe behind it fixes
    // where the span really ends.
    f.chunkDeclared("00dc", payload(c.span, 5), c.declared).key();
    const InputFile input = load(f);
    const ChunkScanner scanner(input, kCodecDiv3, 0);
    const ChunkBody body = scanner.readChunk(f.ref(0), f.ref(1));
    EXPECT_EQ(body.span, c.span);
    EXPECT_EQ(body.declaredSize, c.declared);
    EXPECT_EQ(body.sizeFits, c.sizeFits) << c.span << " " << c.declared;
    // A size that does not fit is only reported: the data is still there for the caller.
    ASSERT_NE(body.data, nullptr);
    if (c.span > 0) {
      EXPECT_EQ(body.data[0], 5);
    }
  }
}

// A span of 5,000,000 bytes is refused even though its declared size matches exactly, while
// 4,999,999 is still read. A refused chunk has null data and a declared size of 0, unlike one
// whose size merely does not fit, so callers must check before they use the data.
TEST(ChunkScanner, ReadChunkBoundsTheSpan) {
  ChunkFixture f;
  f.chunkDeclared("00dc", payload(4999999, 5), 4999998).key();
  f.chunkDeclared("00dc", payload(5000000, 5), 5000000).key();
  const InputFile input = load(f);
  const ChunkScanner scanner(input, kCodecDiv3, 0);
  const ChunkBody under = scanner.readChunk(f.ref(0), f.ref(1));
  EXPECT_TRUE(under.sizeFits);
  EXPECT_EQ(under.declaredSize, 4999998u);
  const ChunkBody over = scanner.readChunk(f.ref(2), f.ref(3));
  EXPECT_FALSE(over.sizeFits);
  EXPECT_EQ(over.data, nullptr);
  EXPECT_EQ(over.declaredSize, 0u);
}

// kNotFound as the next ref makes the end of the file the end of the span. The tolerance is
// tighter here than between two chunks: one extra byte is accepted, and only as the pad byte of an
// odd size. So 102 bytes fit a declared 101, but 101 do not fit 100, and 103 do not fit 101.
TEST(ChunkScanner, LastChunkIsWholeWhenItEndsWithTheFile) {
  struct Case {
    std::uint32_t length;    // payload bytes in the file
    std::uint32_t declared;
    bool sizeFits;
  };
  const Case cases[] = {
      {100, 100, true}, {101, 101, true}, {102, 101, true},  // with its pad byte
      {101, 100, false}, {100, 101, false}, {103, 101, false}, {0, 0, true},
  };
  for (const auto& c : cases) {
    ChunkFixture f;
    f.zeros(16).key(40).chunkDeclared("00dc", payload(c.length, 0x40), c.declared);
    const InputFile input = load(f);
    const ChunkScanner scanner(input, kCodecDiv3, 0);
    const ChunkBody last = scanner.readChunk(f.ref(1), kNotFound);
    EXPECT_EQ(last.sizeFits, c.sizeFits) << c.length << " " << c.declared;
    if (c.sizeFits) {
      // The pad byte is part of the span: 102 bytes with a declared 101 give a span of 102.
      EXPECT_EQ(last.span, c.length);
    }
  }
}

TEST(ChunkScanner, H264KeyframeWhoseSliceLiesPastTheWindow) {
  // x264's first keyframe: parameter sets and a long SEI before the IDR
  // slice. With its tag near a window's end, the slice lies in the next
  // window; a P-slice chunk follows it.
  const Bytes keyframe = joined({nalUnit(7, {66, 0, 40, 0xF4, 0x05, 0x01, 0x7F, 0x80}), nalUnit(8, {0xCE, 0x3C, 0x80}),
                                 nalUnit(6, seiRbsp(5, 700), 0), nalUnit(5, sliceRbsp(7))});
  // Filler ahead of the tag moves it through the window. The SEI alone puts the IDR slice some 700
  // bytes behind the tag, so the kind must not be decided from the bytes that happen to be loaded
  // with it.
  for (const std::uint32_t before : {100u, 7600u, 8050u, 8170u, 8180u}) {
    ChunkFixture f;
    f.raw(Bytes(before, 0x80)).chunk("00dc", keyframe).chunk("00dc", nalUnit(1, sliceRbsp(5), 2)).delta();
    const InputFile input = load(f);
    const ChunkScanner scanner(input, kCodecH264, 0);
    EXPECT_EQ(scanner.findNthKeyframe(1), f.ref(0)) << before;
    EXPECT_EQ(kindAt(scanner, 0), ChunkKind::Keyframe) << before;
    // Starting from the keyframe's ref, which is behind its tag, gives the P-slice chunk.
    EXPECT_EQ(kindAt(scanner, f.ref(0)), ChunkKind::DeltaFrame) << before;
    EXPECT_EQ(scanner.findNthKeyframe(2), kNotFound) << before;
  }
}

// Offsets past 2^32: the fixture's chunks placed near 4 GiB in a sparse file
// (the hole before them costs no disk), so that tags, size fields, data and
// scan windows fall on either side of it.
TEST(ChunkScanner, OffsetsAroundFourGibibytes) {
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  struct Case {
    const char* what;
    std::uint64_t at;  // the keyframe's tag offset
  };
  // A chunk has its tag at `at`, its size at +4 and its data from +8. With the tag at 2^32 - 6 the
  // size field covers -2 to +1; with it at 2^32 - 20 the 40 data bytes run from -12 to +28. The
  // last row is the control: all three chunks together take fewer than 200 bytes and end before
  // the line.
  const Case cases[] = {
      {"all past 2^32", k4G + 64},
      {"tag at 2^32", k4G},
      {"tag across 2^32", k4G - 2},
      {"size field across 2^32", k4G - 6},
      {"data across 2^32", k4G - 20},
      {"a scan window's end at 2^32", k4G - kWindowSize + kWindowOverlap + 3},
      {"all below 2^32", k4G - 200},
  };
  ChunkFixture f;
  f.key(40).delta(21).delta(30);
  const std::string path = scratchPath("past-4g.bin");
  for (const Case& c : cases) {
    {
      // The path is reused by each case, so O_TRUNC matters: the last case lies lowest, and chunks
      // left from an earlier one would otherwise remain behind it and change the file's size.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, f.bytes().data(), f.size(), static_cast<off_t>(c.at)), static_cast<ssize_t>(f.size()));
      ::close(fd);
    }
    testing::internal::CaptureStdout();
    const std::optional<InputFile> input = openInput(path, runReport());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(input);
    ASSERT_EQ(input->size(), c.at + f.size());
    // The hole reads as zeros, so the data starts at the first tag.
    EXPECT_EQ(input->findDataStart(), c.at) << c.what;
    const ChunkScanner scanner(*input, kCodecDiv3, c.at - 100);
    const ChunkRef key = scanner.findNthKeyframe(1);
    // The fixture's refs count from its own first byte, so the place it was written to is added to
    // each of them.
    ASSERT_EQ(key, c.at + f.ref(0)) << c.what;
    ChunkKind kind = ChunkKind::None;
    const ChunkRef second = scanner.findNextBySize(key, ChunkKind::Keyframe, kind);
    EXPECT_EQ(second, c.at + f.ref(1)) << c.what;
    EXPECT_EQ(kind, ChunkKind::DeltaFrame) << c.what;
    const ChunkBody body = scanner.readChunk(key, second);
    EXPECT_TRUE(body.sizeFits) << c.what;
    ASSERT_EQ(body.span, 40u) << c.what;
    // A ref points at the size field, so the payload to compare with begins 4 bytes after it.
    EXPECT_TRUE(std::equal(body.data, body.data + body.span, f.bytes().begin() + f.ref(0) + 4)) << c.what;
    // The last chunk ends the file, with an odd one before it.
    const ChunkRef last = scanner.findNextBySize(second, ChunkKind::DeltaFrame, kind);
    EXPECT_EQ(last, c.at + f.ref(2)) << c.what;
    // Nothing follows the third chunk, and the kNotFound returned here is what readChunk takes
    // next to measure that chunk against the end of the file.
    EXPECT_EQ(scanner.findNextBySize(last, ChunkKind::DeltaFrame, kind), kNotFound) << c.what;
    EXPECT_TRUE(scanner.readChunk(last, kNotFound).sizeFits) << c.what;
    EXPECT_EQ(scanner.findNextKeyframe(key + 1), kNotFound) << c.what;
  }
  ::unlink(path.c_str());
}
