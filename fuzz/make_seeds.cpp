// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the seed corpus of each fuzz target, built with the test suite's
// chunk fixture: small inputs that reach every branch the fuzzers start from.
// Usage: make_seeds DIR (one subdirectory per target is filled).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/matroska/matroska_block.h"
#include "container/matroska/matroska_ids.h"
#include "support/chunk_fixture.h"
#include "support/ebml_builder.h"
#include "support/iso_boxes.h"

namespace {

std::string root;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = root + "/" + target;
  ::mkdir(dir.c_str(), 0755);
  FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::perror(name.c_str());
    std::exit(1);
  }
  std::fclose(out);
}

void le32Into(Bytes& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  putLe32(bytes, at, value);
}

Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixed fields of an AVI header the probe reads, in 512 bytes.
Bytes aviHeader(std::uint32_t width, std::uint32_t height, std::uint32_t rate, std::uint32_t scale) {
  Bytes header(512, 0);
  const char* riff = "RIFF";
  const char* avi = "AVI LIST";
  for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(riff[i]);
  for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<std::uint8_t>(avi[i]);
  le32Into(header, 128, scale);
  le32Into(header, 132, rate);
  le32Into(header, 176, width);
  le32Into(header, 180, height);
  // The first stream is video and names its compression code.
  const struct {
    std::size_t at;
    const char* code;
  } fields[] = {{108, "vids"}, {164, "strf"}, {188, "XVID"}};
  for (const auto& field : fields) {
    for (int i = 0; i < 4; ++i) header[field.at + i] = static_cast<std::uint8_t>(field.code[i]);
  }
  return header;
}

// A chain as a damaged download holds it: keyframes, deltas, audio, an
// overwritten size, a palette change, uncompressed video, then the index.
ChunkFixture chain() {
  ChunkFixture f;
  f.audio(40);
  f.key(120).delta(64).audio(33).delta(50);
  f.chunkDeclared("00dc", payload(70, 0x40), 0xFFFFFFFF);
  f.delta(30).key(90, "00db").delta(20, "00db");
  f.chunk("00pc", payload(12, 0x80));
  f.chunk("00dc", payload(41, 6), 3);
  f.key(64, "01dc").audio(17, "00wb");
  f.chunk("idx1", payload(32, 0x80));
  f.key(64);
  return f;
}

// Tags placed around the window boundaries (8176, 8192) and in the tail.
Bytes windowEdges() {
  ChunkFixture f;
  f.zeros(100).key(8000);
  f.delta(50).key(7000).delta(1164);
  f.raw({'0', '0', 'd', 'c', 9, 0, 0, 0, 5});
  return f.bytes();
}

// MPEG-4 keyframes whose start code (data bytes 2 and 3) falls just past a
// window's tested positions.
Bytes divxWindowEdges() {
  const Bytes keyframe = {0, 0, 1, 0, 0x80, 0x80, 0x80, 0x80};
  ChunkFixture f;
  f.zeros(8170).chunk("00dc", keyframe).chunk("00dc", keyframe);
  f.zeros(static_cast<std::uint32_t>(16346 - f.size())).chunk("00dc", keyframe).chunk("00db", {5, 0, 1, 0});
  return f.bytes();
}

// H.264 keyframes (parameter sets, a long SEI, an IDR slice) whose tags sit
// near a window's end, so that the slice lies past the window, and a
// P-slice chunk after each; then a Motion JPEG frame.
Bytes h264WindowEdges(const Bytes& sets) {
  Bytes keyframe = sets;
  const Bytes sei = {0, 0, 1, 0x06, 0x05, 0xFF, 0x2D};
  keyframe.insert(keyframe.end(), sei.begin(), sei.end());
  keyframe.insert(keyframe.end(), 300, 0x11);
  const Bytes idr = {0x80, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0x80};
  keyframe.insert(keyframe.end(), idr.begin(), idr.end());
  ChunkFixture f;
  f.zeros(8100).chunk("00dc", keyframe).chunk("00dc", {0, 0, 1, 0x41, 0x9A, 0x02, 0x80});
  f.zeros(static_cast<std::uint32_t>(16360 - f.size())).chunk("00dc", keyframe).chunk("00dc", {0xFF, 0xD8, 0xFF, 0xE0});
  return f.bytes();
}

Bytes mp3Chunk(std::uint32_t size, std::uint32_t syncAt, std::uint8_t second, std::uint8_t third) {
  Bytes data(size, 0x55);
  if (syncAt + 3 < size) {
    data[syncAt] = 0xFF;
    data[syncAt + 1] = second;
    data[syncAt + 2] = third;
  }
  return data;
}

Bytes scannerPrefix(std::uint8_t codec, std::uint8_t n, std::uint32_t from, std::uint32_t dataStart,
                    std::uint32_t ref, std::uint32_t next) {
  Bytes prefix = {codec, n};
  le32Into(prefix, 2, from);
  le32Into(prefix, 6, dataStart);
  le32Into(prefix, 10, ref);
  le32Into(prefix, 14, next);
  return prefix;
}

Bytes writerSeed(std::uint8_t codec, std::uint16_t width, std::uint16_t height, double rate, bool audio,
                 const std::vector<std::pair<std::uint8_t, std::uint16_t>>& chunks) {
  Bytes seed = {codec, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
  const auto* rateBytes = reinterpret_cast<const std::uint8_t*>(&rate);
  seed.insert(seed.end(), rateBytes, rateBytes + sizeof rate);
  seed.push_back(audio ? 1 : 0);
  le32Into(seed, 14, audio ? 131072 : 0);
  le32Into(seed, 18, audio ? 44100 : 0);
  std::uint8_t fill = 0x11;
  for (const auto& [control, length] : chunks) {
    seed.push_back(control);
    seed.push_back(static_cast<std::uint8_t>(length));
    seed.push_back(static_cast<std::uint8_t>(length >> 8));
    if ((control & 4) == 0) seed.insert(seed.end(), length, fill++);
  }
  return seed;
}

Bytes copyPrefix(std::uint8_t codec, bool audio, std::uint8_t keyframes, std::uint32_t bytes, std::uint8_t start) {
  Bytes prefix = {codec, static_cast<std::uint8_t>(audio ? 1 : 0), keyframes};
  le32Into(prefix, 3, bytes);
  prefix.push_back(start);
  return prefix;
}

// A small Matroska file: two tracks, a Cluster of every kind of block and
// lacing, and one of unknown size.
Bytes matroskaFile() {
  ebml::TrackSpec video;
  video.width = 64;
  video.height = 48;
  ebml::TrackSpec audio;
  audio.number = 2;
  audio.type = 2;
  audio.codecId = "A_OPUS";
  audio.samplingFrequency = 48000.0;
  audio.channels = 2;
  audio.defaultDurationNs = 20000000;
  const Bytes tracks = ebml::master(kTracksId, {ebml::trackEntry(video), ebml::trackEntry(audio)});
  const Bytes info = ebml::master(kInfoId, {ebml::uintElement(kTimecodeScaleId, 1000000)});
  const std::vector<Bytes> frames = {ebml::frameBytes(30, 1), ebml::frameBytes(300, 2), ebml::frameBytes(30, 3)};
  const Bytes first = ebml::cluster(
      0, {ebml::simpleBlock(1, 0, true, ebml::frameBytes(40, 4)),
          ebml::element(kSimpleBlockId, ebml::blockBody(2, 0, kBlockFlagKeyframe, frames, ebml::Lacing::Xiph)),
          ebml::element(kSimpleBlockId, ebml::blockBody(2, 60, kBlockFlagKeyframe, frames, ebml::Lacing::Ebml)),
          ebml::element(kSimpleBlockId,
                        ebml::blockBody(2, 120, kBlockFlagKeyframe, {frames[0], frames[2]}, ebml::Lacing::Fixed)),
          ebml::blockGroup(1, 40, ebml::frameBytes(20, 5), true)});
  const Bytes second = ebml::unknownSizeCluster(200, {ebml::simpleBlock(1, 0, false, ebml::frameBytes(25, 6)),
                                                      ebml::simpleBlock(2, 5, true, ebml::frameBytes(25, 7))});
  Bytes segmentBody = ebml::join({info, tracks, first, second});
  return ebml::join({ebml::header(), ebml::element(kSegmentId, segmentBody)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  root = argv[1];
  ::mkdir(root.c_str(), 0755);

  const Bytes chained = chain().bytes();
  const Bytes edges = windowEdges();
  const Bytes headed = join(aviHeader(640, 480, 25, 1), chained);
  ChunkFixture zeroHead;
  zeroHead.zeros(9000).key(100).delta(40).key(60);
  ChunkFixture divx;
  divx.chunk("00dc", {0, 0, 1, 0, 0x80, 0x80}).chunk("00dc", {0, 0, 1, 0xB6, 0x80}).chunk("00db", {5, 0, 1, 0});

  // ffmpeg's MPEG-4 headers before an I-picture, a P-picture and a not-coded
  // VOP, as the xvid rule sees them.
  const Bytes vol = {0x00, 0x00, 0x01, 0x20, 0x00, 0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x14, 0x04, 0x2D, 0x14, 0x43};
  ChunkFixture xvid;
  xvid.chunk("00dc", join(Bytes{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 0x89, 0x13, 0, 0, 1, 0}, vol))
      .chunk("00dc", {0, 0, 1, 0xB6, 0x50, 0xF0, 0x80})
      .chunk("00dc", {0, 0, 1, 0xB6, 0x00, 0x80})
      .chunk("00dc", {0, 0, 1, 0xB6, 0x40})
      .chunk("00dc", {0, 0, 1, 0xB6});

  put("scanner", "chain", join(scannerPrefix(0, 1, 0, 0, 44, 200), chained));
  put("scanner", "chain-k3", join(scannerPrefix(1, 3, 130, 40, 300, 20), chained));
  put("scanner", "windows", join(scannerPrefix(0, 4, 8170, 0, 8100, 8200), edges));
  put("scanner", "windows-tail", join(scannerPrefix(2, 2, 16370, 16000, 16380, 16390), edges));
  put("scanner", "header", join(scannerPrefix(0, 1, 500, 512, 516, 640), headed));
  put("scanner", "zero-head", join(scannerPrefix(0, 2, 9000, 9000, 9004, 9112), zeroHead.bytes()));
  put("scanner", "divx", join(scannerPrefix(3, 1, 0, 0, 4, 18), divx.bytes()));
  put("scanner", "divx-windows", join(scannerPrefix(3, 3, 8100, 8000, 8174, 8190), divxWindowEdges()));

  put("scanner", "xvid", join(scannerPrefix(4, 2, 0, 0, 4, 40), xvid.bytes()));

  const Bytes matroska = matroskaFile();
  put("matroska", "sound", matroska);
  Bytes headless = matroska;
  std::fill(headless.begin(), headless.begin() + 200, 0);
  put("matroska", "head-zeroed", headless);
  Bytes holed = matroska;
  std::fill(holed.begin() + 300, holed.begin() + 900, 0);
  put("matroska", "hole", holed);

  put("vol", "ffmpeg-640x360", join(Bytes{9, 0}, vol));
  put("vol", "headers", join(Bytes{40, 0}, join(Bytes{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 0x89, 0x13, 0, 0, 1, 0}, vol)));
  put("vol", "picture-first", join(Bytes{3, 0}, join(Bytes{0, 0, 1, 0xB6, 0x10}, vol)));

  // An x264 keyframe's parameter sets (640 x 360, high profile, cropped)
  // before an IDR slice, and a JPEG frame up to its frame header.
  const Bytes x264Sets = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1E, 0xAC, 0xD9, 0x40, 0xA0, 0x2F, 0xF9, 0x70, 0x11,
                          0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x0F, 0x16, 0x2D, 0x96,
                          0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
  put("scanner", "h264-windows", join(scannerPrefix(5, 2, 8000, 0, 8104, 8500), h264WindowEdges(x264Sets)));
  put("scanner", "mjpg-windows", join(scannerPrefix(6, 1, 16000, 0, 16364, 16700), h264WindowEdges(x264Sets)));
  put("syntax", "x264-keyframe", join(Bytes{20, 0}, join(x264Sets, Bytes{0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33})));
  put("syntax", "jpeg-frame", join(Bytes{9, 0}, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'A', 'V', 'I', '1',
                                                      0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x78, 0x00, 0xA0, 0x03,
                                                      0x01, 0x21, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01,
                                                      0xFF, 0xDA}));

  put("header", "avi-header", headed);
  put("header", "zero-scale", aviHeader(352, 288, 30000, 0));
  put("header", "short-riff", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  put("header", "zero-head", zeroHead.bytes());
  put("header", "last-byte", join(Bytes(8191, 0), Bytes{1}));

  put("mp3", "128k-44100", mp3Chunk(418, 0, 0xFB, 0x90));
  put("mp3", "late-sync", mp3Chunk(200, 150, 0xFA, 0xA4));
  put("mp3", "sync-in-tail", mp3Chunk(100, 70, 0xFB, 0x90));
  put("mp3", "bad-bitrate", mp3Chunk(64, 3, 0xE0, 0xF0));
  put("mp3", "bad-samplerate", mp3Chunk(64, 3, 0xF3, 0x1C));

  put("writer", "empty", writerSeed(0, 640, 480, 24.5, false, {}));
  put("writer", "odd-chain", writerSeed(0, 640, 480, 23.976, false, {{0, 1001}, {1, 500}, {1, 0}, {0, 3}}));
  put("writer", "with-audio", writerSeed(3, 512, 384, 30000.0 / 1001.0, true, {{0, 100}, {2, 417}, {1, 90}, {2, 418}}));
  put("writer", "large", writerSeed(1, 320, 240, 1.0 / 3.0, false, {{4, 40000}, {1, 7}, {5, 32769}, {2, 5}}));

  put("copy", "chain", join(copyPrefix(0, true, 0, 0, 0), chained));
  put("copy", "limits", join(copyPrefix(0, false, 2, 300, 1), chained));
  put("copy", "header", join(copyPrefix(0, true, 0, 0, 0), headed));
  put("copy", "windows", join(copyPrefix(2, false, 0, 0, 0), edges));
  put("copy", "divx", join(copyPrefix(3, false, 0, 0, 0), divx.bytes()));
  put("copy", "xvid", join(copyPrefix(4, false, 0, 0, 0), xvid.bytes()));
  put("copy", "divx-windows", join(copyPrefix(3, false, 0, 0, 0), divxWindowEdges()));

  // Video and MP3 audio interleaved, for the audio clock; the xvid headers
  // for the stream's own timing (640 x 360 as the layer states).
  ChunkFixture sounding;
  sounding.zeros(16);
  for (int i = 0; i < 40; ++i) {
    sounding.key(60).chunk("01wb", mp3Chunk(418, 0, 0xFB, 0x92)).delta(30).chunk("01wb", mp3Chunk(417, 0, 0xFB, 0x90));
  }
  put("rate", "audio-clock", join(Bytes{0, 1, 0x40, 0x01, 0xF0, 0x00}, sounding.bytes()));
  put("rate", "xvid", join(Bytes{4, 0, 0x80, 0x02, 0x68, 0x01}, xvid.bytes()));

  // MP4: video and PCM audio, the moov first, last, and past a lost head.
  const IsoTrack mp4Video{"vide", visualEntry("jpeg", 64, 48, {}), {Bytes(90, 0xD8), Bytes(70, 0xD9)}, {1}, 1000, 40};
  const IsoTrack mp4Audio{"soun", soundEntry("twos", 2, 16, 8000), {Bytes(64, 1), Bytes(64, 2)}, {}, 8000, 16};
  put("mp4", "faststart", isoMediaFile({mp4Video, mp4Audio}, true));
  Bytes moovLast = isoMediaFile({mp4Video, mp4Audio});
  put("mp4", "moov-last", moovLast);
  std::fill(moovLast.begin(), moovLast.begin() + 40, 0);
  put("mp4", "head-lost", moovLast);
  // No moov: H.264 units behind lengths, SPS and PPS among them.
  const Bytes units = {0, 0, 0, 11, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x01, 0x40, 0x16, 0xE8, 0x40, 0x80,
                       0, 0, 0, 4,  0x68, 0xCB, 0x83, 0xCB, 0, 0, 0, 5, 0x65, 0x88, 0x84, 0x21, 0x0F,
                       0, 0, 0, 4,  0x41, 0x9A, 0x21, 0x6C, 0x21, 0x10, 0x04, 0, 0, 0, 4, 0x01, 0x9E, 0x42, 0x37};
  const Bytes noMoov = join({box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0}), box("mdat", units)});
  put("mp4", "no-moov", noMoov);

  // The containers: a first byte chooses Matroska (0), an MP4 through its
  // moov (1) or its media data scanned (2).
  put("container", "matroska", join(Bytes{0}, matroska));
  put("container", "matroska-head-zeroed", join(Bytes{0}, headless));
  put("container", "matroska-hole", join(Bytes{0}, holed));
  put("container", "mp4-faststart", join(Bytes{1}, isoMediaFile({mp4Video, mp4Audio}, true)));
  put("container", "mp4-moov-last", join(Bytes{1}, isoMediaFile({mp4Video, mp4Audio})));
  put("container", "mdat", join(Bytes{2}, noMoov));
  put("container", "mdat-head-lost", join(Bytes{2}, moovLast));
  return 0;
}
