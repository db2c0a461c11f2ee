/*
 * Keeps one constant ByteCodec and lends every caller a reference to it.
 */
#include "source/byte_codec.h"

namespace {
const ByteCodec gByteCodec;
}

const ByteCodec& byteCodec() { return gByteCodec; }
