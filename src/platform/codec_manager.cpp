// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/codec_manager.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/lavc_decompressor.h"

// Keeps a table of decompressors keyed by type and handler, and serves them through calls in the
// style of Video for Windows. ICOpen looks up the pair, has the entry make a decompressor and
// wraps it in a handle that owns it. The message, decode and run calls check the handle and
// forward to that object until ICClose destroys both. Installing or removing an entry changes what
// later lookups find, while an open handle keeps the decompressor it has.
struct IcInstance {
  std::unique_ptr<Decompressor> decompressor;
};

namespace {

using RegistryKey = std::pair<fourcc, fourcc>;

std::map<RegistryKey, DecompressorEntry>& registry() {
  // Built on the first call, so code that runs during static initialisation can already install or
  // look up entries.
  static std::map<RegistryKey, DecompressorEntry> installed = [] {
    std::map<RegistryKey, DecompressorEntry> defaults;
    for (auto& [handler, entry] : lavcDecompressorEntries()) {
      // emplace() keeps the first entry if a handler is listed twice, whereas
      // installDecompressor() overwrites.
      defaults.emplace(RegistryKey{ICTYPE_VIDEO, handler}, std::move(entry));
    }
    return defaults;
  }();
  return installed;
}

// Copies a wide text into a fixed field, always terminated.
template <std::size_t N>
void copyText(wchar_t (&field)[N], const std::wstring& text) {
  // One place is kept for the terminator: a field of 16 takes at most 15 characters, and longer
  // text is cut.
  const std::size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), count, field);
  std::fill(field + count, field + N, L'\0');
}

}  // namespace

void installDecompressor(fourcc type, fourcc handler, DecompressorEntry entry) {
  registry()[RegistryKey{type, handler}] = std::move(entry);
}

bool removeDecompressor(fourcc type, fourcc handler) {
  return registry().erase(RegistryKey{type, handler}) > 0;
}

// The pointer leads into the map itself. Map nodes stay put when other keys come and go, so it
// holds until this key is removed; reinstalling the key changes the entry behind it.
const DecompressorEntry* findDecompressor(fourcc type, fourcc handler) {
  const auto found = registry().find(RegistryKey{type, handler});
  return found == registry().end() ? nullptr : &found->second;
}

HIC ICOpen(fourcc type, fourcc handler, std::uint32_t mode) {
  if (mode != ICMODE_DECOMPRESS) return nullptr;
  const DecompressorEntry* entry = findDecompressor(type, handler);
  // An entry without an open function can still be described by ICInfo, but it cannot be opened.
  if (entry == nullptr || !entry->open) return nullptr;
  std::unique_ptr<Decompressor> decompressor = entry->open();
  if (!decompressor) return nullptr;
  return new IcInstance{std::move(decompressor)};
}

bool ICInfo(fourcc type, fourcc handler, ICINFO* info) {
  const DecompressorEntry* entry = findDecompressor(type, handler);
  if (entry == nullptr || info == nullptr) return false;
  *info = ICINFO{};
  info->dwSize = sizeof(ICINFO);
  info->fccType = type;
  info->fccHandler = handler;
  // These are copies, so describe() can change the texts for this call without altering the
  // registered entry.
  std::wstring name = entry->name;
  std::wstring description = entry->description;
  if (entry->describe) entry->describe(name, description);
  copyText(info->szName, name);
  copyText(info->szDescription, description);
  copyText(info->szDriver, entry->driver);
  if (entry->repeatable) info->dwFlags |= kDecompressorRepeatable;
  return true;
}

long ICSendMessage(HIC handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  // Both parameters carry addresses as integers. They are read as formats for query and begin, and
  // ignored for end.
  const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
  const auto* out = reinterpret_cast<const BITMAPINFOHEADER*>(param2);
  switch (message) {
    case ICM_DECOMPRESS_QUERY:
      return handle->decompressor->query(in, out);
    case ICM_DECOMPRESS_BEGIN:
      return handle->decompressor->begin(in, out);
    case ICM_DECOMPRESS_END:
      return handle->decompressor->end();
    default:
      return ICERR_UNSUPPORTED;
  }
}

long ICDecompress(HIC handle, std::uint32_t flags, BITMAPINFOHEADER* inFormat, const void* data,
                  BITMAPINFOHEADER* outFormat, void* out) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  return handle->decompressor->decompress(flags, inFormat, data, outFormat, out);
}

long ICDecompressRun(HIC handle, bool first, const BITMAPINFOHEADER* inFormat, const void* data,
                     std::uint32_t leastWidth) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  return handle->decompressor->runFrame(first, inFormat, data, leastWidth);
}

bool ICDecompressRunSize(HIC handle, std::uint32_t& width, std::uint32_t& height) {
  // With a null handle the call stops here and leaves width and height as the caller set them.
  return handle != nullptr && handle->decompressor->runPictureSize(width, height);
}

long ICDecompressRunPicture(HIC handle, const BITMAPINFOHEADER* outFormat, void* out) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  return handle->decompressor->runPicture(outFormat, out);
}

long ICDecompressRunTally(HIC handle, RunTally& tally, bool finish) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  return handle->decompressor->runTally(tally, finish);
}

void ICDecompressRunOptions(HIC handle, std::uint32_t options) {
  if (handle != nullptr) handle->decompressor->runOptions(options);
}

// Null pointers are turned away here with a plain no, so statesSize() is reached only with a
// format and data.
bool ICDecompressStatesSize(HIC handle, const BITMAPINFOHEADER* inFormat, const void* data) {
  if (handle == nullptr || inFormat == nullptr || data == nullptr) return false;
  return handle->decompressor->statesSize(inFormat, data);
}

std::uint32_t ICDecompressRejectedFrom(HIC handle) {
  // 0 claims nothing about other heights, so a null handle cannot make a caller skip sizes.
  return handle != nullptr ? handle->decompressor->rejectedFromHeight() : 0;
}

long ICClose(HIC handle) {
  if (handle == nullptr) return ICERR_BADHANDLE;
  // This destroys the decompressor too, through its unique_ptr. The handle must not be used or
  // closed again afterwards.
  delete handle;
  return ICERR_OK;
}
