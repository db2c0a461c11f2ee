// SPDX-License-Identifier: GPL-2.0-or-later
// Video payloads in the stream form of their codec's syntax: the form the
// preview is written in and decoders are given (H.264's Annex B, also for a
// file whose chunks hold length-prefixed units, as AVC1-tagged files do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/codec_table.h"
#include "common/stream_syntax.h"

// What a header's record after the bitmap format says of the payloads'
// form, for `codec`; the default form when the row reads no record, or the
// record is missing or does not read.
PayloadForm payloadFormOf(const CodecInfo& codec, const std::vector<std::uint8_t>& record);

// The payload converted to the stream form; empty when it is in that form
// already, or the row has one form only.
std::vector<std::uint8_t> inStreamForm(const CodecInfo& codec, const PayloadForm& form, const std::uint8_t* payload,
                                       std::size_t length);

// A keyframe's payload as a decoder takes it on its own: in the stream
// form, with the parameter sets of `form` in front when it lacks its own.
// Empty when the payload is that as it is.
std::vector<std::uint8_t> decodableKeyframe(const CodecInfo& codec, const PayloadForm& form,
                                            const std::uint8_t* payload, std::size_t length);
