// SPDX-License-Identifier: GPL-2.0-or-later
// One ICDecompress call under the fault guard, so that a decoder crashing on
// damaged data costs only that call.
#pragma once

#include <cstdint>

#include "platform/codec_manager.h"

// False when a fault ended the call; else `result` holds its answer.
bool decompressGuarded(HIC handle, std::uint32_t flags, BITMAPINFOHEADER* inFormat, const std::uint8_t* payload,
                       BITMAPINFOHEADER* outFormat, std::uint8_t* picture, long& result);
