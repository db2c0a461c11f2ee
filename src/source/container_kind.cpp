// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/container_kind.h"

#include <algorithm>
#include <cstddef>

#include "common/byte_codec.h"
#include "common/fourcc.h"
#include "common/riff_tags.h"

namespace {

// Bytes looked at from the first non-zero byte on, and the leading bytes
// before it that a header may have lost to zeros (an ISO box's size field,
// a pack header's start code prefix).
constexpr std::uint32_t kSniffBytes = 4096;
constexpr std::uint32_t kLostLead = 8;

constexpr std::uint32_t kRiffFormOffset = 8;
constexpr fourcc kWaveForm = makeFourcc("WAVE");

// ISO base media and QuickTime boxes that open a file: size (32 bits,
// big-endian), then the type.
constexpr std::uint32_t kBoxTypeOffset = 4;
constexpr std::uint32_t kBoxHeaderSize = 8;
constexpr std::uint32_t kBoxSizeLost = 4;  // zero bytes of the size field (0: to the end of the file)
constexpr char kOpeningBoxes[][5] = {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"};

constexpr std::uint8_t kEbmlMagic[4] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr std::uint8_t kOggMagic[4] = {'O', 'g', 'g', 'S'};
// A pack start code; its two zero bytes come before the first non-zero one.
constexpr std::uint8_t kPackStartCode[4] = {0x00, 0x00, 0x01, 0xBA};
constexpr std::uint32_t kPackLost = 2;
constexpr std::uint8_t kTransportSync = 0x47;
constexpr std::uint32_t kTransportPacket = 188;
constexpr std::uint32_t kTransportPacketsChecked = 4;

// Control characters text holds: tab, line feed, form feed, carriage return.
bool isTextByte(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// UTF-8: a lead byte of two to four bytes, then as many continuation bytes.
constexpr std::uint8_t kContinuationMask = 0xC0;
constexpr std::uint8_t kContinuation = 0x80;

std::size_t utf8SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Movie chunk tags such as "00dc" and "01wb": raw movie data of nothing but
// tags is printable too, and is no text.
bool isMovieTagAt(const std::uint8_t* bytes, std::size_t available, std::size_t at) {
  static constexpr char kTypes[][3] = {"dc", "db", "wb"};
  if (at + 4 > available || bytes[at] < '0' || bytes[at] > '9' || bytes[at + 1] < '0' || bytes[at + 1] > '9') {
    return false;
  }
  for (const char* type : kTypes) {
    if (bytes[at + 2] == type[0] && bytes[at + 3] == type[1]) return true;
  }
  return false;
}

// Printable ASCII and whole UTF-8 sequences (a sequence cut by the end of
// the bytes looked at passes), with no movie chunk tag among them.
bool isText(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    if (isMovieTagAt(bytes, length, at)) return false;
    if (isTextByte(bytes[at])) {
      ++at;
      continue;
    }
    const std::size_t sequence = utf8SequenceLength(bytes[at]);
    if (sequence == 0) return false;
    for (std::size_t i = 1; i < sequence && at + i < length; ++i) {
      if ((bytes[at + i] & kContinuationMask) != kContinuation) return false;
    }
    at += sequence;
  }
  return true;
}

bool bytesAre(const std::uint8_t* bytes, std::size_t available, std::size_t at, const std::uint8_t* magic,
              std::size_t length) {
  return at + length <= available && std::equal(magic, magic + length, bytes + at);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// An opening box that starts at the first non-zero byte (`lead` bytes into
// `bytes`) or up to four bytes before it, where its size's zero bytes are.
bool opensWithBox(const std::uint8_t* bytes, std::size_t available, std::size_t lead) {
  for (std::size_t lost = 0; lost <= kBoxSizeLost && lost <= lead; ++lost) {
    const std::size_t at = lead - lost;
    if (at + kBoxHeaderSize > available) continue;
    const std::uint32_t size = bigEndian32(bytes + at);
    if (size != 0 && size != 1 && size < kBoxHeaderSize) continue;
    for (const char* type : kOpeningBoxes) {
      if (std::equal(type, type + 4, bytes + at + kBoxTypeOffset)) return true;
    }
  }
  return false;
}

bool transportPackets(const std::uint8_t* bytes, std::size_t available, std::size_t at) {
  for (std::uint32_t i = 0; i < kTransportPacketsChecked; ++i) {
    const std::size_t sync = at + i * kTransportPacket;
    if (sync >= available || bytes[sync] != kTransportSync) return false;
  }
  return true;
}

}  // namespace

ContainerKind containerKindOf(const InputFile& input) {
  const std::uint32_t headLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(input.size(), kSniffBytes));
  const ReadBlock head = input.readAt(0, headLength);
  const std::uint8_t* bytes = head.bytes.get();
  if (head.count >= kRiffFormOffset + 4 && byteCodec().decode(bytes) == kRiffTag) {
    const fourcc form = byteCodec().decode(bytes + kRiffFormOffset);
    if (form == kAviForm) return ContainerKind::Avi;
    if (form == kWaveForm) return ContainerKind::Wave;
  }
  const std::uint8_t* nonZero = std::find_if(bytes, bytes + head.count, [](std::uint8_t c) { return c != 0; });
  std::uint64_t first = static_cast<std::uint64_t>(nonZero - bytes);
  if (first == head.count) first = head.count < input.size() ? input.findDataStart() : kNotFound;
  if (first == kNotFound) return ContainerKind::Unknown;
  if (first == 0 && head.count > 0 && isText(bytes, head.count)) return ContainerKind::Text;

  const std::uint32_t lead = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, kLostLead));
  const ReadBlock near = input.readAt(first - lead, kSniffBytes + kLostLead);
  const std::uint8_t* at = near.bytes.get();
  const std::size_t available = near.count;
  if (opensWithBox(at, available, lead)) return ContainerKind::Mp4;
  if (bytesAre(at, available, lead, kEbmlMagic, sizeof kEbmlMagic)) return ContainerKind::Matroska;
  if (bytesAre(at, available, lead, kOggMagic, sizeof kOggMagic)) return ContainerKind::Ogg;
  if (lead >= kPackLost && bytesAre(at, available, lead - kPackLost, kPackStartCode, sizeof kPackStartCode)) {
    return ContainerKind::MpegProgram;
  }
  if (transportPackets(at, available, lead)) return ContainerKind::MpegTransport;
  return ContainerKind::Unknown;
}

const char* containerKindName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Mp4: return "an MP4/MOV file";
    case ContainerKind::Matroska: return "a Matroska/WebM file";
    case ContainerKind::MpegProgram: return "an MPEG program stream (VOB, MPG)";
    case ContainerKind::MpegTransport: return "an MPEG transport stream (TS)";
    case ContainerKind::Ogg: return "an Ogg file";
    case ContainerKind::Wave: return "a RIFF WAVE sound file";
    case ContainerKind::Text: return "a text file";
    case ContainerKind::Avi:
    case ContainerKind::Unknown: break;
  }
  return nullptr;
}
