// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/codec_recognition.h"

#include <array>
#include <cstddef>

#include "common/byte_codec.h"
#include "source/chunk_scanner.h"

namespace {

// Enough chunks to pass over a few of another syntax's look-alikes, few
// enough that the look costs nothing beside the run.
constexpr std::uint32_t kVideoChunksLooked = 16;
constexpr std::uint32_t kChunksWalked = 64;
constexpr std::size_t kRows = sizeof kCodecTable / sizeof kCodecTable[0];
// Streams a file without a header is read for (StreamNumbers).
constexpr std::uint32_t kStreamsLooked = 2;
constexpr std::uint32_t kTagDigits = 2;
constexpr std::uint32_t kSizeFieldBytes = 4;
// Enough of a chunk for every recogniser: headers, or the lengths of the
// units of all but the largest pictures.
constexpr std::uint32_t kRecognisedBytes = 64 * 1024;

bool isVideoKind(ChunkKind kind) { return kind == ChunkKind::Keyframe || kind == ChunkKind::DeltaFrame; }

// The stream number of the chunk whose size field is at `ref`, or
// kStreamsLooked when its tag does not read.
std::uint32_t streamOfChunk(const InputFile& input, ChunkRef ref) {
  const ReadBlock tag = input.readAt(ref - 4, kTagDigits);
  if (tag.count != kTagDigits) return kStreamsLooked;
  const std::uint32_t stream = static_cast<std::uint32_t>(tag.bytes[0] - '0') * 10 + (tag.bytes[1] - '0');
  return stream < kStreamsLooked ? stream : kStreamsLooked;
}

// The payload of the chunk whose size field is at `ref`, as far as its
// declared size and kRecognisedBytes reach: the recognisers read the first
// bytes, and a large chunk (or a size that noise declares) costs no more.
ReadBlock payloadStart(const InputFile& input, ChunkRef ref) {
  const ReadBlock size = input.readAt(ref, kSizeFieldBytes);
  if (size.count != kSizeFieldBytes) return ReadBlock{};
  const std::uint32_t declared = byteCodec().decode(size.bytes.get());
  return input.readAt(ref + kSizeFieldBytes, declared < kRecognisedBytes ? declared : kRecognisedBytes);
}

}  // namespace

VideoRecognition recogniseVideo(const InputFile& input, std::uint64_t dataStart) {
  // Keyframe rules play no part here: any codec's scanner finds the tags.
  const ChunkScanner scanner(input, kCodecDiv3, dataStart);
  std::array<std::array<std::uint32_t, kRows>, kStreamsLooked> votes{};
  std::array<std::uint32_t, kStreamsLooked> videoChunks{};
  VideoRecognition found;
  ChunkKind kind = ChunkKind::None;
  ChunkRef ref = scanner.findNextByTag(dataStart, kind);
  for (std::uint32_t walked = 0; ref != kNotFound && walked < kChunksWalked && found.chunksLooked < kVideoChunksLooked;
       ++walked) {
    if (kind == ChunkKind::IndexReached) break;
    ChunkKind nextKind = ChunkKind::None;
    const ChunkRef next = scanner.findNextBySize(ref, kind, nextKind);
    const std::uint32_t stream = isVideoKind(kind) ? streamOfChunk(input, ref) : kStreamsLooked;
    if (stream < kStreamsLooked) {
      const ReadBlock payload = payloadStart(input, ref);
      if (payload.count > 0) {
        ++found.chunksLooked;
        ++videoChunks[stream];
        for (std::size_t row = 0; row < kRows; ++row) {
          const StreamSyntax* syntax = kCodecTable[row].syntax;
          if (syntax != nullptr && syntax->recognises != nullptr &&
              syntax->recognises(payload.bytes.get(), payload.count)) {
            ++votes[stream][row];
            break;
          }
        }
      }
    }
    ref = next;
    kind = nextKind;
  }

  std::uint32_t best = 0;
  bool tied = false;
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::uint32_t total = votes[0][row] + votes[1][row];
    if (total == 0 || total < best) continue;
    tied = total == best;
    best = total;
    found.codec = &kCodecTable[row];
    found.videoStream = votes[1][row] > votes[0][row] ? 1 : 0;
  }
  if (tied) found.codec = nullptr;
  if (found.codec == nullptr) found.videoStream = videoChunks[1] > videoChunks[0] ? 1 : 0;
  return found;
}
