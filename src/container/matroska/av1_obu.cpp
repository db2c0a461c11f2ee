// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/matroska/av1_obu.h"

#include "source/bit_reader.h"

namespace {

// The OBU header byte: forbidden bit, type, extension flag, size flag and
// a reserved bit.
constexpr std::uint8_t kObuForbiddenBit = 0x80;
constexpr unsigned kObuTypeShift = 3;
constexpr std::uint8_t kObuTypeMask = 0x0F;
constexpr std::uint8_t kObuExtensionBit = 0x04;
constexpr std::uint8_t kObuHasSizeBit = 0x02;
constexpr std::uint8_t kObuReservedBit = 0x01;
// OBU types.
constexpr std::uint8_t kObuSequenceHeader = 1;
constexpr std::uint8_t kObuTemporalDelimiter = 2;
constexpr std::uint8_t kObuTileList = 8;
constexpr std::uint8_t kObuPadding = 15;
// leb128: seven bits a byte, at most eight bytes.
constexpr unsigned kLeb128MaxBytes = 8;
constexpr std::uint8_t kLeb128More = 0x80;
constexpr std::uint8_t kLeb128Bits = 0x7F;
// Sequence header fields (AV1 5.5).
constexpr std::uint32_t kMaxProfile = 2;
constexpr unsigned kProfileBits = 3;
constexpr unsigned kLevelBits = 5;
constexpr unsigned kOperatingPointsBits = 5;
constexpr unsigned kOperatingPointIdcBits = 12;
constexpr std::uint32_t kLevelWithTier = 7;
constexpr unsigned kTickBits = 32;
constexpr unsigned kBufferDelayLengthBits = 5;
constexpr unsigned kDisplayDelayBits = 4;
constexpr unsigned kFrameSizeBitsBits = 4;
constexpr unsigned kUvlcMaxZeros = 32;

// Adds seven bits a byte, lowest group first: E5 8E 26 gives 101 + 14 * 128 + 38 * 16384 = 624485.
// False when the input ends early or the eighth byte still asks for more; `at` has moved on even
// then.
bool readLeb128(const std::uint8_t* bytes, std::size_t length, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (unsigned i = 0; i < kLeb128MaxBytes; ++i) {
    if (at >= length) return false;
    const std::uint8_t byte = bytes[at++];
    value |= static_cast<std::uint64_t>(byte & kLeb128Bits) << (7 * i);
    if ((byte & kLeb128More) == 0) return true;
  }
  return false;
}

// Counts zeros up to the first 1, then passes as many bits again: 00101 is two zeros, the 1 and
// two more bits.
void skipUvlc(BitReader& bits) {
  unsigned zeros = 0;
  while (bits.ok() && !bits.readFlag()) {
    if (++zeros >= kUvlcMaxZeros) {
      bits.read(kUvlcMaxZeros + 1);  // fails the reader: no real header has one so long
      return;
    }
  }
  bits.read(zeros);
}

// The sequence header's largest picture size: the fields before it read
// past as the syntax lays them out.
bool readSequenceHeader(const std::uint8_t* body, std::size_t length, Av1Keyframe& stated) {
  BitReader bits(body, length);
  if (bits.read(kProfileBits) > kMaxProfile) return false;
  bits.read(1);  // still_picture
  const bool reduced = bits.readFlag();
  // The reduced form has one level and none of the timing or operating point fields, so the size
  // fields follow directly.
  if (reduced) {
    bits.read(kLevelBits);
  } else {
    bool decoderModel = false;
    unsigned bufferDelayBits = 0;
    if (bits.readFlag()) {  // timing_info_present_flag
      bits.read(kTickBits);  // num_units_in_display_tick
      bits.read(kTickBits);  // time_scale
      if (bits.readFlag()) skipUvlc(bits);  // equal_picture_interval
      decoderModel = bits.readFlag();
      if (decoderModel) {
        // Stored less one, so 1 to 32 bits; the operating point loop below needs it to pass over
        // both delays.
        bufferDelayBits = bits.read(kBufferDelayLengthBits) + 1;
        bits.read(kTickBits);  // num_units_in_decoding_tick
        bits.read(kBufferDelayLengthBits);  // buffer_removal_time_length_minus_1
        bits.read(kBufferDelayLengthBits);  // frame_presentation_time_length_minus_1
      }
    }
    const bool displayDelay = bits.readFlag();
    const std::uint32_t points = bits.read(kOperatingPointsBits) + 1;
    for (std::uint32_t i = 0; i < points && bits.ok(); ++i) {
      bits.read(kOperatingPointIdcBits);
      // The tier bit is there only for levels above 7. Reading it for lower ones would shift every
      // later field, the size included.
      if (bits.read(kLevelBits) > kLevelWithTier) bits.read(1);
      // The flag is in the stream only with a decoder model, so the order of this test decides
      // whether a bit is consumed.
      if (decoderModel && bits.readFlag()) {
        bits.read(bufferDelayBits);  // decoder_buffer_delay
        bits.read(bufferDelayBits);  // encoder_buffer_delay
        bits.read(1);                // low_delay_mode_flag
      }
      if (displayDelay && bits.readFlag()) bits.read(kDisplayDelayBits);
    }
  }
  // Each size comes as a bit count less one, then a value less one: a stored 10 means 11 bits, and
  // 1919 in them means a width of 1920.
  const unsigned widthBits = bits.read(kFrameSizeBitsBits) + 1;
  const unsigned heightBits = bits.read(kFrameSizeBitsBits) + 1;
  stated.width = bits.read(widthBits) + 1;
  stated.height = bits.read(heightBits) + 1;
  return bits.ok();
}

}  // namespace

bool readAv1Frame(const std::uint8_t* bytes, std::size_t length, bool keyframe, Av1Keyframe& stated) {
  std::size_t at = 0;
  bool sequenceRead = false;
  while (at < length) {
    const std::size_t start = at;
    const std::uint8_t header = bytes[at++];
    // For header byte 0x0A the shift and mask give type 1, a sequence header, and bit 0x02 says a
    // size follows.
    const std::uint8_t type = (header >> kObuTypeShift) & kObuTypeMask;
    if ((header & (kObuForbiddenBit | kObuReservedBit)) != 0 || (header & kObuHasSizeBit) == 0) return false;
    if (type == 0 || (type > kObuTileList && type != kObuPadding)) return false;
    // This may put `at` past the end; readLeb128 then fails before `length - at` is worked out.
    if ((header & kObuExtensionBit) != 0) ++at;
    std::uint64_t size = 0;
    // Comparing with the bytes left, not adding size to `at`, keeps a huge size from wrapping
    // round.
    if (!readLeb128(bytes, length, at, size) || size > length - at) return false;
    // A temporal delimiter has no body; Matroska leaves it out.
    if (type == kObuTemporalDelimiter && size != 0) return false;
    // The first sequence header of a keyframe counts; later ones are passed over by their size, as
    // are those in other frames.
    if (type == kObuSequenceHeader && keyframe && !sequenceRead) {
      Av1Keyframe read;
      if (!readSequenceHeader(bytes + at, static_cast<std::size_t>(size), read)) return false;
      // Copied from `start`, so the header byte, any extension byte and the size field come along
      // with the body.
      read.sequenceHeader.assign(bytes + start, bytes + at + size);
      // Filled before the rest of the chain is checked, so `stated` counts only when the function
      // returns true.
      stated = std::move(read);
      sequenceRead = true;
    }
    at += static_cast<std::size_t>(size);
  }
  // An empty block is no frame, though the loop finds nothing wrong with it.
  return length != 0 && (!keyframe || sequenceRead);
}
