// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/byte_codec.h"

namespace {
// Holds the one stateless codec object that byteCodec() lends out.
const ByteCodec gByteCodec;
}

const ByteCodec& byteCodec() { return gByteCodec; }
