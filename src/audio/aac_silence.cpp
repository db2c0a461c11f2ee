// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/aac_silence.h"

#include "audio/aac_config.h"

namespace {

// Syntactic elements of a raw_data_block (ISO/IEC 14496-3 table 4.85).
constexpr std::uint32_t kIdSce = 0;  // single channel element
constexpr std::uint32_t kIdCpe = 1;  // channel pair element
constexpr std::uint32_t kIdLfe = 3;  // low frequency effects channel
constexpr std::uint32_t kIdEnd = 7;
constexpr unsigned kIdBits = 3;
constexpr unsigned kInstanceTagBits = 4;
// global_gain of a silent channel: any value does, nothing scales by it.
constexpr std::uint32_t kSilentGlobalGain = 100;
constexpr unsigned kGlobalGainBits = 8;
// ics_info of a long window with no bands: ics_reserved_bit,
// window_sequence ONLY_LONG, window_shape, max_sfb 0,
// predictor_data_present, all zero.
constexpr unsigned kIcsInfoBits = 1 + 2 + 1 + 6 + 1;
// pulse_data_present, tns_data_present, gain_control_data_present.
constexpr unsigned kToolFlagBits = 3;

// ADTS fields (ISO/IEC 14496-3 1.A.2.2): the sync word and layer, the
// protection_absent bit, the object type, channel configuration, frame
// length and buffer fullness.
constexpr std::uint8_t kAdtsSync = 0xFF;
constexpr std::uint8_t kAdtsSyncLow = 0xF0;  // the sync word's low nibble and, with the layer, byte 1's mask
constexpr std::uint8_t kAdtsLayerMask = 0x06;
constexpr std::uint8_t kAdtsProtectionAbsent = 0x01;
constexpr unsigned kAdtsProfileShift = 6;
constexpr std::uint8_t kAdtsChannelHigh = 0x01;  // byte 2's low bit: channel_configuration's top bit
constexpr unsigned kAdtsChannelLowShift = 6;     // byte 3: its two low bits
constexpr std::uint32_t kAdtsFullness = 0x7FF;   // a variable-rate stream's buffer fullness

// The AudioSpecificConfig's object type (5 bits) and channel_configuration
// (4 bits after the 4-bit rate index).
constexpr unsigned kConfigObjectShift = 3;
constexpr unsigned kConfigChannelShift = 3;
constexpr std::uint8_t kConfigChannelMask = 0x0F;
constexpr std::uint8_t kChannelConfigEight = 7;  // channel_configuration 7: 7.1
constexpr unsigned kEscapedRate = 15;

class Bits {
 public:
  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

void silentChannel(Bits& bits) {
  bits.put(kSilentGlobalGain, kGlobalGainBits);
  bits.put(0, kIcsInfoBits);
  bits.put(0, kToolFlagBits);
}

void element(Bits& bits, std::uint32_t id, std::uint32_t tag) {
  bits.put(id, kIdBits);
  bits.put(tag, kInstanceTagBits);
  if (id == kIdCpe) {
    bits.put(0, 1);  // common_window
    silentChannel(bits);
  }
  silentChannel(bits);
}

// The channel_configuration of a channel count, 0 for none.
std::uint8_t channelConfiguration(std::uint16_t channels) {
  if (channels >= 1 && channels <= 6) return static_cast<std::uint8_t>(channels);
  return channels == 8 ? kChannelConfigEight : 0;
}

}  // namespace

std::vector<std::uint8_t> aacSilentRawFrame(std::uint16_t channels) {
  const std::uint8_t configuration = channelConfiguration(channels);
  if (configuration == 0) return {};
  // The elements of each configuration in their order (table 1.19): a
  // front centre, then pairs, a back centre, the LFE last.
  Bits bits;
  std::uint32_t sce = 0, cpe = 0;
  if (configuration != 2) element(bits, kIdSce, sce++);
  if (configuration >= 2) element(bits, kIdCpe, cpe++);
  if (configuration >= 5) element(bits, kIdCpe, cpe++);
  if (configuration == kChannelConfigEight) element(bits, kIdCpe, cpe++);
  if (configuration == 4) element(bits, kIdSce, sce++);
  if (configuration >= 6) element(bits, kIdLfe, 0);
  bits.put(kIdEnd, kIdBits);
  return bits.bytes();
}

bool makeAacSilentFrame(const AudioFormat& format, const std::uint8_t* data, std::uint32_t length,
                        std::vector<std::uint8_t>& frame) {
  if (data != nullptr && length >= kAdtsHeaderSize && data[0] == kAdtsSync &&
      (data[1] & (kAdtsSyncLow | kAdtsLayerMask)) == kAdtsSyncLow) {
    if ((data[2] >> kAdtsProfileShift) != kAacObjectLc - 1) return false;
    const auto configuration =
        static_cast<std::uint16_t>(((data[2] & kAdtsChannelHigh) << 2) | (data[3] >> kAdtsChannelLowShift));
    const std::vector<std::uint8_t> raw =
        aacSilentRawFrame(configuration == kChannelConfigEight ? 8 : configuration);
    if (raw.empty()) return false;
    const std::uint32_t total = kAdtsHeaderSize + static_cast<std::uint32_t>(raw.size());
    frame.assign(data, data + kAdtsHeaderSize);
    frame[1] |= kAdtsProtectionAbsent;
    // frame_length (13 bits from byte 3's low two), buffer fullness (11),
    // number_of_raw_data_blocks_in_frame 0.
    frame[3] = static_cast<std::uint8_t>((frame[3] & 0xFC) | (total >> 11));
    frame[4] = static_cast<std::uint8_t>(total >> 3);
    frame[5] = static_cast<std::uint8_t>(((total & 0x07) << 5) | (kAdtsFullness >> 6));
    frame[6] = static_cast<std::uint8_t>((kAdtsFullness & 0x3F) << 2);
    frame.insert(frame.end(), raw.begin(), raw.end());
    return true;
  }
  std::uint16_t channels = format.channels;
  // A rate index of 15 is followed by the rate itself, which moves the
  // channels; the header's count is taken then.
  if (format.extra.size() >= 2 && (((format.extra[0] & 0x07) << 1) | (format.extra[1] >> 7)) != kEscapedRate) {
    if ((format.extra[0] >> kConfigObjectShift) != kAacObjectLc) return false;
    const auto configuration = static_cast<std::uint8_t>(
        ((format.extra[1] >> kConfigChannelShift) & kConfigChannelMask));
    if (configuration != 0) channels = configuration == kChannelConfigEight ? 8 : configuration;
  }
  frame = aacSilentRawFrame(channels);
  return !frame.empty();
}
