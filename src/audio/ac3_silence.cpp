// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/ac3_silence.h"

#include "audio/ac3_frame.h"

namespace {

constexpr std::uint32_t kCrc1Offset = 2;
constexpr std::uint32_t kBsiOffset = 5;  // bsid onwards
constexpr std::uint8_t kSilentBsid = 8;
constexpr int kBlocks = 6;
constexpr std::uint8_t kAcmodDualMono = 0;
constexpr std::uint8_t kAcmodMono = 1;
constexpr std::uint8_t kAcmodStereo = 2;
constexpr std::uint8_t kAcmodThreeFront = 0x01;
constexpr std::uint8_t kAcmodSurround = 0x04;
constexpr std::uint32_t kFullBandChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr std::uint32_t kDialogueNormal = 27;  // dialnorm: -27 dB
// Exponent strategy D15 in block 0, reuse after; the narrowest bandwidth
// code (chbwcod 0: 73 coefficients, 24 groups of 3 exponents).
constexpr std::uint32_t kExpD15 = 1;
constexpr std::uint32_t kBandwidthCode = 0;
constexpr int kChannelGroups = 24;
constexpr int kLfeGroups = 2;
// The highest absolute exponent, then deltas up to 24 (the quietest) and
// none after: groups of three deltas d coded as 25 (d1+2) + 5 (d2+2) + d3+2.
constexpr std::uint32_t kFirstExponent = 15;
constexpr std::uint32_t kGroupUpSix = 124;   // +2 +2 +2
constexpr std::uint32_t kGroupUpThree = 117;  // +2 +1 0
constexpr std::uint32_t kGroupFlat = 62;      // 0 0 0
// Bit allocation: the usual decay and gain codes, and the lowest SNR offset,
// which leaves every mantissa without bits.
constexpr std::uint32_t kSdcycod = 2, kFdcycod = 1, kSgaincod = 1, kDbpbcod = 2, kFloorcod = 4;
constexpr std::uint32_t kFgaincod = 4;
constexpr int kRematrixBands = 4;
// CRC-16 with the generator x^16 + x^15 + x^2 + 1, most significant bit first.
constexpr std::uint16_t kCrcPolynomial = 0x8005;

class BitPacker {
 public:
  explicit BitPacker(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void put(std::uint32_t value, int bits) {
    for (int i = bits; i-- > 0;) {
      if ((value >> i) & 1u) bytes_[at_ / 8] |= static_cast<std::uint8_t>(0x80u >> (at_ % 8));
      ++at_;
    }
  }
  std::size_t bitsUsed() const { return at_; }
  void seek(std::size_t bit) { at_ = bit; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) != 0 ? static_cast<std::uint16_t>(crc << 1 ^ kCrcPolynomial)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// The CRC of `word` followed by `zeros` zero bytes.
std::uint16_t crcOfWordThenZeros(std::uint16_t word, std::size_t zeros) {
  std::uint8_t two[2] = {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  std::uint16_t crc = crc16(two, 2);
  const std::uint8_t zero = 0;
  for (std::size_t i = 0; i < zeros; ++i) crc = crc16(&zero, 1, crc);
  return crc;
}

// The word w with CRC(w, then `zeros` bytes) equal to `target`: the CRC is
// linear in w, so w follows from the CRCs of the 16 single bits.
std::uint16_t solveLeadingWord(std::uint16_t target, std::size_t zeros) {
  std::uint16_t rows[16], words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<std::uint16_t>(1u << i);
    rows[i] = crcOfWordThenZeros(words[i], zeros);
  }
  // Gaussian elimination over GF(2) on (rows -> words).
  for (int bit = 15, pivot = 0; bit >= 0 && pivot < 16; --bit) {
    int found = -1;
    for (int r = pivot; r < 16; ++r) {
      if ((rows[r] >> bit) & 1u) { found = r; break; }
    }
    if (found < 0) continue;
    std::swap(rows[found], rows[pivot]);
    std::swap(words[found], words[pivot]);
    for (int r = 0; r < 16; ++r) {
      if (r != pivot && ((rows[r] >> bit) & 1u)) {
        rows[r] ^= rows[pivot];
        words[r] ^= words[pivot];
      }
    }
    ++pivot;
  }
  std::uint16_t word = 0;
  for (int r = 0; r < 16; ++r) {
    // Each reduced row has a single leading bit: take it where target has it.
    for (int bit = 15; bit >= 0; --bit) {
      if ((rows[r] >> bit) & 1u) {
        if ((target >> bit) & 1u) word ^= words[r];
        break;
      }
    }
  }
  return word;
}

}  // namespace

bool makeAc3SilentFrame(const std::uint8_t* header, std::vector<std::uint8_t>& frame) {
  Ac3Frame model;
  if (!decodeAc3FrameHeader(header, model) || model.bytes < kAc3HeaderSize + 4) return false;
  // acmod and lfeon as the model states them.
  const std::uint8_t acmod = header[6] >> 5;
  const std::uint32_t channels = kFullBandChannels[acmod];
  const bool lfe = model.channels > channels;

  frame.assign(model.bytes, 0);
  frame[0] = header[0], frame[1] = header[1];
  frame[4] = header[4];  // fscod, frmsizecod
  BitPacker bits(frame);
  bits.seek(kBsiOffset * 8);
  bits.put(kSilentBsid, 5);
  bits.put(0, 3);  // bsmod: main audio service
  bits.put(acmod, 3);
  if ((acmod & kAcmodThreeFront) != 0 && acmod != kAcmodMono) bits.put(0, 2);  // cmixlev
  if ((acmod & kAcmodSurround) != 0) bits.put(0, 2);                           // surmixlev
  if (acmod == kAcmodStereo) bits.put(0, 2);                                   // dsurmod
  bits.put(lfe ? 1 : 0, 1);
  const int programmes = acmod == kAcmodDualMono ? 2 : 1;
  for (int p = 0; p < programmes; ++p) {
    bits.put(kDialogueNormal, 5);
    bits.put(0, 3);  // compre, langcode, audprodie
  }
  bits.put(0, 5);  // copyrightb, origbs, timecod1e, timecod2e, addbsie

  for (int block = 0; block < kBlocks; ++block) {
    const bool first = block == 0;
    bits.put(0, channels);  // blksw
    bits.put(0, channels);  // dithflag: no dither, so mantissas without bits are zero
    bits.put(0, 1);         // dynrnge
    if (acmod == kAcmodDualMono) bits.put(0, 1);  // dynrng2e
    bits.put(first ? 1 : 0, 1);                   // cplstre
    if (first) bits.put(0, 1);                    // cplinu
    if (acmod == kAcmodStereo) {
      bits.put(first ? 1 : 0, 1);  // rematstr
      if (first) bits.put(0, kRematrixBands);
    }
    for (std::uint32_t ch = 0; ch < channels; ++ch) bits.put(first ? kExpD15 : 0, 2);  // chexpstr
    if (lfe) bits.put(first ? 1 : 0, 1);                                               // lfeexpstr
    if (first) {
      for (std::uint32_t ch = 0; ch < channels; ++ch) bits.put(kBandwidthCode, 6);
      for (std::uint32_t ch = 0; ch < channels; ++ch) {
        bits.put(kFirstExponent, 4);
        bits.put(kGroupUpSix, 7);
        bits.put(kGroupUpThree, 7);
        for (int g = 2; g < kChannelGroups; ++g) bits.put(kGroupFlat, 7);
        bits.put(0, 2);  // gainrng
      }
      if (lfe) {
        bits.put(kFirstExponent, 4);
        bits.put(kGroupUpSix, 7);
        bits.put(kGroupUpThree, 7);
        static_assert(kLfeGroups == 2, "the LFE channel's groups are the two above");
      }
      bits.put(1, 1);  // baie
      bits.put(kSdcycod, 2), bits.put(kFdcycod, 2), bits.put(kSgaincod, 2), bits.put(kDbpbcod, 2);
      bits.put(kFloorcod, 3);
      bits.put(1, 1);  // snroffste
      bits.put(0, 6);  // csnroffst
      for (std::uint32_t ch = 0; ch < channels + (lfe ? 1 : 0); ++ch) {
        bits.put(0, 4);  // fsnroffst
        bits.put(kFgaincod, 3);
      }
    } else {
      bits.put(0, 2);  // baie, snroffste
    }
    bits.put(0, 2);  // deltbaie, skiple; no mantissa has bits
  }
  if (bits.bitsUsed() + 18 > std::size_t{model.bytes} * 8) return false;

  // crc1 makes the CRC of the frame's first 5/8 (past the sync word) zero;
  // crc2 that of the whole frame.
  const std::uint32_t span = ac3Crc1Span(model);
  const std::uint16_t rest = crc16(frame.data() + kCrc1Offset + 2, span - kCrc1Offset - 2);
  const std::uint16_t crc1 = solveLeadingWord(rest, span - kCrc1Offset - 2);
  frame[2] = static_cast<std::uint8_t>(crc1 >> 8), frame[3] = static_cast<std::uint8_t>(crc1);
  const std::uint16_t crc2 = crc16(frame.data() + kCrc1Offset, model.bytes - kCrc1Offset - 2);
  frame[model.bytes - 2] = static_cast<std::uint8_t>(crc2 >> 8);
  frame[model.bytes - 1] = static_cast<std::uint8_t>(crc2);
  return true;
}
