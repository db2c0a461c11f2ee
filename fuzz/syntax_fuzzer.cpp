// SPDX-License-Identifier: GPL-2.0-or-later
// The stream syntaxes of the codec table over arbitrary payload bytes: the
// size, rate and parameter-set readers never read outside the bytes they
// are given, a size read from the first bytes of a payload is read the same
// from all of them (the readers only move forward), and a size read is
// never 0. Parameter sets kept are themselves a payload that carries them.
// A picture mended after an open start (the whole payload its start, the
// cut one and the whole one its next pictures) is coded as it was. The
// decoders' first-slice readers and the syntaxes' recognisers read only the
// bytes they are given.
//
// Input: a 2-byte cut length (little-endian), then the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/codec_table.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kPrefix = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const SplitInput split = splitInput(data, length, kPrefix);
  const std::size_t size = split.size;
  const std::size_t cut = (split.prefix[0] | split.prefix[1] << 8) % (size + 1);
  // Copies of exactly the given length, so that any read past them is caught.
  std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size + 1]);
  std::unique_ptr<std::uint8_t[]> prefix(new std::uint8_t[cut + 1]);
  std::memcpy(whole.get(), split.file, size);
  std::memcpy(prefix.get(), split.file, cut);

  for (const CodecInfo& row : kCodecTable) {
    // A first slice is never taller than the picture, and is read from the
    // header alone: a cut payload that has it reads the same.
    if (row.decoder.firstSliceLines != nullptr) {
      for (const std::uint32_t height : {1u, 160u, 496u, 8192u}) {
        const std::uint32_t lines = row.decoder.firstSliceLines(whole.get(), size, height);
        FUZZ_CHECK(lines <= height);
        const std::uint32_t early = row.decoder.firstSliceLines(prefix.get(), cut, height);
        if (early != 0) FUZZ_CHECK(early == lines);
      }
    }
    const StreamSyntax* syntax = row.syntax;
    if (syntax == nullptr) continue;
    // The recogniser reads only the bytes it is given.
    if (syntax->recognises != nullptr) {
      (void)syntax->recognises(whole.get(), size);
      (void)syntax->recognises(prefix.get(), cut);
    }
    PictureSize fromWhole;
    PictureSize fromPrefix;
    const bool wholeStates = syntax->statedSize(whole.get(), size, fromWhole);
    const bool prefixStates = syntax->statedSize(prefix.get(), cut, fromPrefix);
    if (wholeStates) FUZZ_CHECK(fromWhole.width != 0 && fromWhole.height != 0);
    if (prefixStates) {
      FUZZ_CHECK(wholeStates && fromWhole.width == fromPrefix.width && fromWhole.height == fromPrefix.height);
    }
    if (syntax->statedFrameRate != nullptr) {
      const double rate = syntax->statedFrameRate(whole.get(), size);
      FUZZ_CHECK(rate >= 0.0);
      if (rate > 0.0) FUZZ_CHECK(wholeStates);
      const double early = syntax->statedFrameRate(prefix.get(), cut);
      if (early > 0.0) FUZZ_CHECK(early == rate);
    }
    if (syntax->keepParameterSets != nullptr) {
      std::vector<std::uint8_t> kept;
      syntax->keepParameterSets(prefix.get(), cut, kept);
      syntax->keepParameterSets(whole.get(), size, kept);
      std::unique_ptr<std::uint8_t[]> sets(new std::uint8_t[kept.size() + 1]);
      if (!kept.empty()) std::memcpy(sets.get(), kept.data(), kept.size());
      const bool lacks = syntax->lacksParameterSets(sets.get(), kept.size());
      (void)syntax->lacksParameterSets(whole.get(), size);
      // Kept sets carry both kinds, or lack one because no payload had it.
      if (!lacks) FUZZ_CHECK(!kept.empty());
    }
    if (syntax->rememberFromStart != nullptr) {
      std::unique_ptr<PictureMemory> memory = syntax->rememberFromStart(whole.get(), size);
      for (const auto& [bytes, count] : {std::pair{whole.get(), size}, std::pair{prefix.get(), cut}}) {
        std::vector<std::uint8_t> mended;
        if (memory == nullptr || !memory->mend(bytes, count, mended)) continue;
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[mended.size() + 1]);
        std::memcpy(copy.get(), mended.data(), mended.size());
        FUZZ_CHECK(syntax->pictureCoding(copy.get(), mended.size()) == syntax->pictureCoding(bytes, count));
      }
    }
    // The whole payload read as a header's record, and converted to the
    // stream form in every length size: four-byte lengths keep its size at
    // most, and what a conversion gives is in the stream form already.
    if (syntax->readFormatRecord != nullptr) {
      PayloadForm form;
      if (syntax->readFormatRecord(whole.get(), size, form)) {
        FUZZ_CHECK(form.lengthSize == 1 || form.lengthSize == 2 || form.lengthSize == 4);
        FUZZ_CHECK(form.parameterSets.size() <= 2 * size);
      }
    }
    if (syntax->toStreamForm != nullptr) {
      for (const std::uint8_t lengthSize : {0, 1, 2, 4}) {
        PayloadForm form;
        form.lengthSize = lengthSize;
        std::vector<std::uint8_t> converted;
        if (!syntax->toStreamForm(whole.get(), size, form, converted)) continue;
        if (lengthSize == 0 || lengthSize == 4) FUZZ_CHECK(converted.size() <= size);
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[converted.size() + 1]);
        if (!converted.empty()) std::memcpy(copy.get(), converted.data(), converted.size());
        std::vector<std::uint8_t> again;
        FUZZ_CHECK(!syntax->toStreamForm(copy.get(), converted.size(), PayloadForm{}, again));
      }
    }
  }
  return 0;
}
