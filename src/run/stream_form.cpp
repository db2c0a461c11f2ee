// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/stream_form.h"

// Brings payloads into the stream form through optional hooks in the codec's syntax. The form read
// from the header's record steers the conversion and supplies parameter sets. An empty vector
// tells the caller to use the original payload, both when nothing needed changing and when
// conversion failed.
PayloadForm payloadFormOf(const CodecInfo& codec, const std::vector<std::uint8_t>& record) {
  PayloadForm form;
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->readFormatRecord == nullptr || record.empty()) return form;
  // A fresh form drops whatever a failed read had already filled in.
  if (!syntax->readFormatRecord(record.data(), record.size(), form)) return PayloadForm{};
  return form;
}

std::vector<std::uint8_t> inStreamForm(const CodecInfo& codec, const PayloadForm& form, const std::uint8_t* payload,
                                       std::size_t length) {
  std::vector<std::uint8_t> converted;
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->toStreamForm == nullptr || payload == nullptr || length == 0) return converted;
  // Partial output is cleared, since callers take any non-empty result as the payload.
  if (!syntax->toStreamForm(payload, length, form, converted)) converted.clear();
  return converted;
}

std::vector<std::uint8_t> decodableKeyframe(const CodecInfo& codec, const PayloadForm& form,
                                            const std::uint8_t* payload, std::size_t length) {
  std::vector<std::uint8_t> decodable = inStreamForm(codec, form, payload, length);
  const StreamSyntax* syntax = codec.syntax;
  if (syntax == nullptr || syntax->lacksParameterSets == nullptr || form.parameterSets.empty()) return decodable;
  const std::uint8_t* data = decodable.empty() ? payload : decodable.data();
  const std::size_t size = decodable.empty() ? length : decodable.size();
  if (!syntax->lacksParameterSets(data, size)) return decodable;
  // Sets go first: 30 bytes of them and a 1000-byte keyframe give 1030.
  std::vector<std::uint8_t> joined = form.parameterSets;
  joined.insert(joined.end(), data, data + size);
  return joined;
}
