// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/avi/avi_scan_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/codec_table.h"
#include "source/chunk_walk.h"
#include "run/run_report.h"
#include "support/chunk_fixture.h"
#include "support/clips.h"

namespace {

// A chunk as the copy meets it: its kind, place, the place after it and
// its bytes.
struct MetChunk {
  ChunkKind kind;
  ChunkRef ref;
  ChunkRef nextRef;
  std::uint32_t span;
  std::uint32_t declaredSize;
  bool sizeFits;
  Bytes data;
};

MetChunk met(ChunkKind kind, ChunkRef ref, ChunkRef nextRef, std::uint32_t span, std::uint32_t declared,
             bool sizeFits, const std::uint8_t* data) {
  return {kind, ref, nextRef, span, declared, sizeFits, data == nullptr ? Bytes{} : Bytes(data, data + span)};
}

std::vector<MetChunk> walked(const ChunkScanner& scanner, std::uint64_t from) {
  std::vector<MetChunk> chunks;
  ChunkWalk walk(scanner, from, ChunkWalk::Order::BySize);
  while (walk.next()) {
    const ChunkRef next = walk.nextRef();
    const ChunkBody body = walk.read();
    chunks.push_back(met(walk.kind(), walk.ref(), next, body.span, body.declaredSize, body.sizeFits, body.data));
  }
  return chunks;
}

// The units a reader yields until it ends; `kinds` gets the stream kind
// and keyframe mark of each as a letter (V video, K keyframe, A audio, O other).
std::vector<MetChunk> readUnits(Container& units, std::string& kinds) {
  std::vector<MetChunk> chunks;
  ContainerUnit unit;
  while (units.next(unit)) {
    const FoundChunk& f = unit.found;
    chunks.push_back(met(f.kind, f.ref, f.nextRef, f.span, f.declaredSize, f.sizeFits, f.data));
    kinds += unit.kind == StreamKind::Audio ? 'A' : unit.kind == StreamKind::Other ? 'O' : unit.keyframe ? 'K' : 'V';
  }
  EXPECT_FALSE(units.next(unit)) << "an ended reader stays ended";
  return chunks;
}

void expectSame(const std::vector<MetChunk>& walk, const std::vector<MetChunk>& units, const std::string& name) {
  ASSERT_EQ(walk.size(), units.size()) << name;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const MetChunk& a = walk[i];
    const MetChunk& b = units[i];
    EXPECT_TRUE(a.kind == b.kind && a.ref == b.ref && a.nextRef == b.nextRef && a.span == b.span &&
                a.declaredSize == b.declaredSize && a.sizeFits == b.sizeFits && a.data == b.data)
        << name << ": chunk " << i << " at " << a.ref;
  }
}

char expectedLetter(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::Keyframe: return 'K';
    case ChunkKind::DeltaFrame:
    case ChunkKind::PaletteChange: return 'V';
    case ChunkKind::Audio: return 'A';
    default: return 'O';
  }
}

struct Fixture {
  std::string name;
  Bytes bytes;
};

std::vector<Fixture> fixtures() {
  Bytes clip = readFileBytes(div3Mp3Clip());
  std::vector<Fixture> out;
  out.push_back({"intact", clip});
  out.push_back({"headless", Bytes(clip.begin() + 8192, clip.end())});
  Bytes zeroedHead = clip;
  zeroRange(zeroedHead, 0, 65536);
  out.push_back({"zero-filled head", zeroedHead});
  Bytes holed = clip;
  zeroRange(holed, clip.size() / 3, 40000);
  zeroRange(holed, clip.size() / 2 + 777, 3001);
  out.push_back({"holed", holed});
  Bytes cut = clip;
  truncateTo(cut, clip.size() * 6 / 10);
  out.push_back({"cut", cut});
  // The movie list's own structure between the chunks: padding, a standard
  // index, a record list, a palette change, a stream not kept, an odd
  // chunk with its pad byte, a damaged size, and an index before a segment.
  ChunkFixture f;
  f.zeros(16).key(40).chunk("JUNK", Bytes(24, 0)).delta(31, "00dc").raw(Bytes(1, 0));
  f.chunk("ix00", Bytes(32, 0)).raw({'L', 'I', 'S', 'T', 20, 0, 0, 0, 'r', 'e', 'c', ' '});
  f.chunk("00pc", payload(8, 0)).audio(20).chunk("02wb", payload(12, 0)).delta(30);
  f.chunkDeclared("00dc", payload(50, 0x40), 90).key(40).chunk("idx1", Bytes(32, 0));
  f.raw({'R', 'I', 'F', 'F', 100, 0, 0, 0, 'A', 'V', 'I', 'X'}).key(40).delta(20);
  out.push_back({"structure", f.bytes()});
  return out;
}

}  // namespace

// The reader yields the chunks the copy's walk meets, each with its place,
// the place after it and the same bytes, from the data start and from a
// place taken up in the middle; its units' streams follow their kinds.
TEST(AviScanContainer, YieldsTheChunksOfTheCopysWalk) {
  for (const Fixture& fixture : fixtures()) {
    testing::internal::CaptureStdout();
    const std::optional<InputFile> input = openInput(saveScratch("avi-scan-units.avi", fixture.bytes), runReport());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(input) << fixture.name;
    const std::uint64_t dataStart = input->findDataStart();
    const ChunkScanner scanner(*input, kCodecDiv3, dataStart);
    const std::vector<MetChunk> walk = walked(scanner, dataStart);
    ASSERT_GT(walk.size(), 8u) << fixture.name;

    AviScanContainer units(scanner, dataStart, ContainerFacts{});
    std::string kinds;
    const std::vector<MetChunk> read = readUnits(units, kinds);
    expectSame(walk, read, fixture.name);
    std::string expected;
    for (const MetChunk& c : walk) expected += expectedLetter(c.kind);
    EXPECT_EQ(kinds, expected) << fixture.name;

    const ChunkRef middle = walk[walk.size() / 2].ref;
    ASSERT_TRUE(units.resync(middle - 4));
    std::string ignored;
    expectSame(walked(scanner, middle - 4), readUnits(units, ignored), fixture.name + " taken up in the middle");
  }
}
