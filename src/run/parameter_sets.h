// SPDX-License-Identifier: GPL-2.0-or-later
// A preview that starts at a later keyframe must still start with the
// parameter sets its codec's pictures need (H.264's SPS and PPS). When the
// first keyframe copied lacks them, the last ones found before it in the
// input are put in front of it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/codec_table.h"
#include "source/chunk_scanner.h"

// The payload to write for the first keyframe, the chunk at `ref` whose
// payload (in stream form) is `payload`: empty when it is to be written as
// it is (the codec has no parameter sets, or the keyframe carries them, or
// none are known), else the parameter sets kept from `stated` (those the
// header states) and the video chunks between `dataStart` and it, then its
// payload.
// The parameter sets in force at the chunk at `ref`: `stated`, then those
// of every sound video chunk from `dataStart` up to it, the newest winning.
std::vector<std::uint8_t> parameterSetsBefore(const CodecInfo& codec, const ChunkScanner& scanner,
                                              std::uint64_t dataStart, ChunkRef ref,
                                              const std::vector<std::uint8_t>& stated);

std::vector<std::uint8_t> withParameterSets(const CodecInfo& codec, const ChunkScanner& scanner,
                                            std::uint64_t dataStart, ChunkRef ref, const std::uint8_t* payload,
                                            std::size_t length, const std::vector<std::uint8_t>& stated);
