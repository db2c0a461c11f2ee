// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/av_library.h"

#include <dlfcn.h>

#include <cstring>

extern "C" {
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswscale/version_major.h>
}

#include "platform/memory_shortage.h"

namespace {

// The sonames of the versions this program was built against.
constexpr const char kAvcodec[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
// The macro expands the major number before quoting it, and the adjacent literals join at compile
// time, so the name follows the headers used for the build.
constexpr const char kAvutil[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char kSwscale[] = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

// The loader's texts when a library (or one it needs) is there but its
// segments could not be mapped, or its own memory ran out.
constexpr const char* kLoaderMemoryTexts[] = {"failed to map segment from shared object", "cannot allocate memory",
                                              "Cannot allocate memory"};

// The loader reports a failure only as text, so a shortage has to be recognised by its wording.
// Null, meaning no error is pending, counts as no shortage.
bool outOfMemory(const char* loaderError) {
  if (loaderError == nullptr) return false;
  for (const char* text : kLoaderMemoryTexts) {
    if (std::strstr(loaderError, text) != nullptr) return true;
  }
  return false;
}

// The pointer type is deduced from the AvLibrary field passed in, so each symbol is cast to the
// type its FFmpeg header declares. On a miss the field is left null.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// The cause in a loader's text: what follows its last ": " (the loader
// puts the library's name first, the system's error text last).
std::string causeOf(const char* loaderError) {
  if (loaderError == nullptr) return "unknown cause";
  if (outOfMemory(loaderError)) return "out of memory";
  const char* last = loaderError;
  // Stepping by two passes the separator just found. "libx.so: cannot open shared object file: Too
  // many open files" ends as "Too many open files"; a text without a separator is returned whole.
  for (const char* at = std::strstr(loaderError, ": "); at != nullptr; at = std::strstr(at + 2, ": ")) last = at + 2;
  return last;
}

// Written only by load() when it fails, and read through avLibraryFailure().
std::string gLoadFailure;

bool load(AvLibrary& lib) {
  // The handles stay open for the life of the process.
  void* avcodec = ::dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL);
  // Each library is opened only if the one before it was, so the error read below belongs to the
  // first that failed.
  void* avutil = avcodec != nullptr ? ::dlopen(kAvutil, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* swscale = avutil != nullptr ? ::dlopen(kSwscale, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (avcodec == nullptr || avutil == nullptr || swscale == nullptr) {
    // dlerror() clears the pending error as it returns it, so it is called once and the text is
    // used for both the shortage check and the cause.
    const char* error = ::dlerror();
    if (outOfMemory(error)) noteMemoryShortage();
    gLoadFailure = causeOf(error);
    return false;
  }
  // The chain stops at the first missing symbol and leaves the later fields null. That is why
  // avLibrary() hands out the table only when all of them resolved.
  const bool resolved = resolve(avcodec, "avcodec_find_decoder_by_name", lib.findDecoderByName) &&
         resolve(avcodec, "avcodec_alloc_context3", lib.allocContext) &&
         resolve(avcodec, "avcodec_free_context", lib.freeContext) &&
         resolve(avcodec, "avcodec_open2", lib.openContext) &&
         resolve(avcodec, "avcodec_send_packet", lib.sendPacket) &&
         resolve(avcodec, "avcodec_receive_frame", lib.receiveFrame) &&
         resolve(avcodec, "avcodec_find_encoder", lib.findEncoder) &&
         resolve(avcodec, "avcodec_send_frame", lib.sendFrame) &&
         resolve(avcodec, "avcodec_receive_packet", lib.receivePacket) &&
         resolve(avcodec, "av_packet_alloc", lib.packetAlloc) && resolve(avcodec, "av_packet_free", lib.packetFree) &&
         resolve(avcodec, "av_packet_unref", lib.packetUnref) && resolve(avcodec, "av_new_packet", lib.newPacket) &&
         resolve(avutil, "av_frame_alloc", lib.frameAlloc) && resolve(avutil, "av_frame_free", lib.frameFree) &&
         resolve(avutil, "av_frame_unref", lib.frameUnref) && resolve(avutil, "av_mallocz", lib.mallocz) &&
         resolve(avcodec, "avcodec_align_dimensions2", lib.alignDimensions) &&
         resolve(avcodec, "avcodec_default_get_buffer2", lib.defaultGetBuffer) &&
         resolve(avutil, "av_image_fill_linesizes", lib.fillLinesizes) &&
         resolve(avutil, "av_image_fill_plane_sizes", lib.fillPlaneSizes) &&
         resolve(avutil, "av_buffer_create", lib.bufferCreate) &&
         resolve(avutil, "av_pix_fmt_desc_get", lib.pixelFormat) &&
         resolve(avutil, "av_log_set_callback", lib.logSetCallback) &&
         resolve(avutil, "av_log_get_level", lib.logGetLevel) &&
         resolve(avutil, "av_log_format_line2", lib.logFormatLine) &&
         resolve(swscale, "sws_getCachedContext", lib.scalerCachedContext) &&
         resolve(swscale, "sws_scale", lib.scale) && resolve(swscale, "sws_freeContext", lib.scalerFree);
  // The libraries did open here, so the cause is a fixed text and no memory shortage is noted.
  if (!resolved) gLoadFailure = "a function it should have is missing";
  return resolved;
}

}  // namespace

const char* avcodecLibraryName() { return kAvcodec; }

// Works apart from avLibrary(): it neither fills the function table nor sets the failure text. If
// the library is already loaded, dlopen() just returns the same handle with one more reference.
unsigned loadedAvcodecVersion() {
  // Only libavcodec itself is needed to ask; the handle stays open, as the
  // decompressors' does.
  void* avcodec = ::dlopen(kAvcodec, RTLD_NOW | RTLD_LOCAL);
  if (avcodec == nullptr) return 0;
  decltype(&::avcodec_version) version = nullptr;
  // A missing symbol gives 0 too, the same answer as a library that cannot be opened.
  return resolve(avcodec, "avcodec_version", version) ? version() : 0;
}

const AvLibrary* avLibrary() {
  static AvLibrary lib{};
  // A local static is initialised once, and threads arriving meanwhile wait for it. A failure is
  // kept as well: later calls return null without trying again.
  static const bool loaded = load(lib);
  return loaded ? &lib : nullptr;
}

std::string avLibraryFailure() { return gLoadFailure; }
