// SPDX-License-Identifier: GPL-2.0-or-later
#include "writer/av_format_library.h"

#include <dlfcn.h>

#include <mutex>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
}

namespace {

// Opens three FFmpeg libraries at run time and fills a table of function pointers from them. The
// file names carry the major versions of the headers compiled against, so that the libraries
// loaded match the signatures the table takes from those headers. avFormatLibrary runs load once
// and hands out the table only when every library and symbol was found.
constexpr const char kAvformat[] = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);

// Function is deduced from the table's field, so the cast gives the symbol that field's signature.
// dlsym checks no types: a name paired with the wrong field would still resolve.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

bool load(AvFormatLibrary& lib) {
  // The handles stay open for the life of the process.
  void* avformat = ::dlopen(kAvformat, RTLD_NOW | RTLD_LOCAL);
  // Each library is opened only if the one before it was, so testing the last handle covers all
  // three.
  void* avcodec = avformat != nullptr ? ::dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* avutil = avcodec != nullptr ? ::dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (avutil == nullptr) return false;
  return resolve(avformat, "avformat_alloc_output_context2", lib.allocOutputContext) &&
         resolve(avformat, "avformat_free_context", lib.freeContext) &&
         resolve(avformat, "avformat_new_stream", lib.newStream) &&
         resolve(avformat, "avformat_write_header", lib.writeHeader) &&
         resolve(avformat, "av_interleaved_write_frame", lib.writeFrame) &&
         resolve(avformat, "av_write_trailer", lib.writeTrailer) &&
         resolve(avformat, "avio_alloc_context", lib.allocIo) && resolve(avformat, "avio_context_free", lib.freeIo) &&
         resolve(avformat, "avio_flush", lib.flushIo) &&
         resolve(avcodec, "avcodec_descriptor_get_by_name", lib.codecByName) &&
         resolve(avcodec, "av_packet_alloc", lib.packetAlloc) && resolve(avcodec, "av_packet_free", lib.packetFree) &&
         resolve(avcodec, "av_new_packet", lib.newPacket) && resolve(avutil, "av_malloc", lib.malloc) &&
         resolve(avutil, "av_mallocz", lib.mallocz) && resolve(avutil, "av_free", lib.free) &&
         resolve(avutil, "av_strerror", lib.errorText) &&
         resolve(avutil, "av_channel_layout_default", lib.defaultChannelLayout) &&
         resolve(avutil, "av_rescale_q", lib.rescale);
}

}  // namespace

const AvFormatLibrary* avFormatLibrary() {
  static AvFormatLibrary library;
  static bool loaded = false;
  static std::once_flag once;
  // Callers on other threads wait here until the first load ends. A failed load is remembered too
  // and not tried again.
  std::call_once(once, [] { loaded = load(library); });
  return loaded ? &library : nullptr;
}
