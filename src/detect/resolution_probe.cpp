#include "detect/resolution_probe.h"

#include <cstdio>
#include <new>

#include "detect/guarded_decode.h"
#include "platform/codec_output.h"

namespace {

constexpr std::uint32_t kBytesPerPixel = 3;  // 24-bit output
// Larger bounds would not fit the program's memory.
constexpr std::uint64_t kMaxDecodeBuffer = 16u << 20;
constexpr std::uint32_t kMaxStep = 1u << 20;
// A run of equal bytes enters the flatness total once it counted more pairs.
constexpr std::uint32_t kLongRunPairs = 12;

// Rows of a 24-bit bitmap are padded to four bytes.
std::uint64_t rowBytes(std::uint32_t width) {
  return (static_cast<std::uint64_t>(width) * kBytesPerPixel + 3) / 4 * 4;
}

void setSize(BITMAPINFOHEADER& format, std::uint32_t width, std::uint32_t height) {
  format.biWidth = static_cast<std::int32_t>(width);
  format.biHeight = static_cast<std::int32_t>(height);
}

void sendBracketed(CodecOutputLog& log, HIC handle, std::uint32_t message, std::uintptr_t param1,
                   std::uintptr_t param2) {
  CodecOutputBracket bracket(log);
  ICSendMessage(handle, message, param1, param2);
}

}  // namespace

ResolutionProbe::ResolutionProbe() : codecType(makeFourcc("VIDC")) {
  inputFormat = BITMAPINFOHEADER{};
  inputFormat.biSize = sizeof(BITMAPINFOHEADER);
  inputFormat.biPlanes = 1;
  inputFormat.biBitCount = 24;
  outputFormat = inputFormat;
  outputFormat.biCompression = BI_RGB;
}

ResolutionProbe::~ResolutionProbe() {
  endProbe();
}

bool ResolutionProbe::setCodec(fourcc value) {
  if (value != kCodecDiv3 && value != kCodecDivx) {
    std::printf("Sorry, this codec is not yet supported for resolution detection.\n");
    return false;
  }
  codec = value;
  inputFormat.biCompression = value;
  return true;
}

bool ResolutionProbe::setMinWidth(std::uint32_t value) {
  minWidth = value;
  return true;
}

bool ResolutionProbe::setMinHeight(std::uint32_t value) {
  minHeight = value;
  return true;
}

bool ResolutionProbe::setMaxWidth(std::uint32_t value) {
  maxWidth = value;
  return true;
}

bool ResolutionProbe::setMaxHeight(std::uint32_t value) {
  maxHeight = value;
  return true;
}

bool ResolutionProbe::setStep(std::uint32_t value) {
  step = value;
  return true;
}

std::uint32_t ResolutionProbe::foundWidth() const {
  return resultWidth;
}

std::uint32_t ResolutionProbe::foundHeight() const {
  return resultHeight;
}

bool ResolutionProbe::boundsUsable() const {
  return step > 0 && step <= kMaxStep && minWidth > 0 && minHeight > 0 && minWidth <= maxWidth &&
         minHeight <= maxHeight && rowBytes(maxWidth) * maxHeight <= kMaxDecodeBuffer;
}

bool ResolutionProbe::beginProbe(const std::uint8_t* payload, std::uint32_t length) {
  endProbe();
  if (!boundsUsable()) return false;
  setSize(inputFormat, minWidth, minHeight);
  setSize(outputFormat, minWidth, minHeight);
  inputFormat.biSizeImage = length;
  outputFormat.biSizeImage = (outputFormat.biBitCount / 8) * minHeight * minWidth;

  // Not cleared: every trial writes the part it uses.
  decodeBufferSize_ = static_cast<std::size_t>(rowBytes(maxWidth) * maxHeight);
  decodeBuffer_.reset(new (std::nothrow) std::uint8_t[decodeBufferSize_]);
  if (!decodeBuffer_) {
    decodeBufferSize_ = 0;
    return false;
  }

  handle_ = ICOpen(codecType, inputFormat.biCompression, ICMODE_DECOMPRESS);
  if (handle_ == nullptr) {
    std::printf("Could not open codec.\n");
    endProbe();
    return false;
  }
  ICINFO info{};
  if (ICInfo(codecType, inputFormat.biCompression, &info)) {
    std::printf("Using driver: %S\n", info.szDriver);
  }
  std::printf("attempting to determine resolution of unknown frame...\n");
  payload_ = payload;
  log_ = std::make_unique<CodecOutputLog>();
  return true;
}

void ResolutionProbe::endProbe() {
  if (handle_ != nullptr) ICClose(handle_);
  handle_ = nullptr;
  payload_ = nullptr;
  log_.reset();
  decodeBuffer_.reset();
  decodeBufferSize_ = 0;
  candidates_.clear();
  candidates_.shrink_to_fit();
}

void ResolutionProbe::report(std::uint32_t width, std::uint32_t height) {
  std::printf("Resolution for this frame is probably %d x %d\n", static_cast<int>(width), static_cast<int>(height));
  resultWidth = width;
  resultHeight = height;
}

bool ResolutionProbe::probeKeyframe(const std::uint8_t* payload, std::uint32_t length) {
  if (!beginProbe(payload, length)) return false;

  const std::uint32_t initialCount = (step + maxWidth - minWidth) / step;
  candidates_.resize(initialCount);
  std::uint32_t count = initialCount;
  for (std::uint32_t i = 0; i < count; ++i) candidates_[i] = minWidth + i * step;
  std::uint32_t* const widths = candidates_.data();

  std::uint32_t low = minWidth;
  std::uint32_t high = maxWidth;
  bool refining = false;
  for (std::uint32_t height = minHeight; height <= maxHeight; height += step) {
    // A picture is wider than it is high; the last candidate always stays.
    std::uint32_t first = 0;
    while (widths[first] <= height && count - first > 1) ++first;
    if (first > 0) {
      for (std::uint32_t i = first; i < count; ++i) widths[i - first] = widths[i];
      count -= first;
    }

    for (std::uint32_t i = 0; i < count; ++i) {
      if (trialDecode(widths[i], height, refining) == ICERR_OK) {
        low = widths[i];
        if (!refining) break;
      } else if (refining) {
        report(widths[i], height - step);
        endProbe();
        return true;
      }
    }
    for (std::uint32_t j = count; j-- > 0;) {
      if (trialDecode(widths[j], height, false) == ICERR_OK) {
        high = widths[j];
        break;
      }
    }

    // The codec answered differently for the same size: start over.
    if (low > high) {
      low = minWidth;
      high = maxWidth;
    }
    count = (step + high - low) / step;
    for (std::uint32_t i = 0; i < count; ++i) widths[i] = low + i * step;
    if (low == high) refining = true;

    std::printf("Progress: %d percent\r", static_cast<int>(height * 100 / maxHeight));
  }

  std::printf("multiple resolutions found for this keyframe\n");
  endProbe();
  return false;
}

std::int32_t ResolutionProbe::trialDecode(std::uint32_t width, std::uint32_t height, bool strict) {
  if (handle_ == nullptr || rowBytes(width) * height > decodeBufferSize_) return kTrialFailed;
  setSize(inputFormat, width, height);
  setSize(outputFormat, width, height);
  const auto in = reinterpret_cast<std::uintptr_t>(&inputFormat);
  const auto out = reinterpret_cast<std::uintptr_t>(&outputFormat);
  sendBracketed(*log_, handle_, ICM_DECOMPRESS_QUERY, in, out);
  sendBracketed(*log_, handle_, ICM_DECOMPRESS_BEGIN, in, out);

  std::int32_t result = kTrialFailed;
  {
    CodecOutputBracket bracket(*log_);
    long answer = ICERR_OK;
    if (decompressGuarded(handle_, 0, &inputFormat, payload_, &outputFormat, decodeBuffer_.get(), answer)) {
      result = static_cast<std::int32_t>(answer);
    }
  }
  // A rejected size stays rejected whatever the picture holds, so only an
  // accepted picture is judged.
  if (codec == kCodecDivx && result == ICERR_OK && tooFlat(width, height, strict)) result = kTrialFailed;

  sendBracketed(*log_, handle_, ICM_DECOMPRESS_END, 0, 0);
  return result;
}

bool ResolutionProbe::tooFlat(std::uint32_t width, std::uint32_t height, bool strict) {
  laneRun[0] = laneRun[1] = laneRun[2] = 0;
  flatTotal = 1;
  const std::uint64_t pictureBytes = static_cast<std::uint64_t>(kBytesPerPixel) * width * height;
  // Nothing to judge outside a probe call or beyond the buffer.
  if (decodeBuffer_ == nullptr || pictureBytes > decodeBufferSize_) return true;

  const std::uint8_t* const bytes = decodeBuffer_.get();
  const std::int64_t limit = static_cast<std::int64_t>(pictureBytes) - 6;
  for (std::int64_t offset = 0; offset < limit; offset += kBytesPerPixel) {
    for (std::uint32_t lane = 0; lane < kBytesPerPixel; ++lane) {
      if (bytes[offset + lane] == bytes[offset + lane + kBytesPerPixel]) {
        ++laneRun[lane];
      } else {
        if (laneRun[lane] > kLongRunPairs) flatTotal += laneRun[lane];
        laneRun[lane] = 0;
      }
    }
  }

  const std::uint32_t pixels = width * height;
  const std::uint32_t share = strict ? 7 : 10;
  const std::uint32_t threshold = 2 * (pixels * share / 50);
  return flatTotal > threshold;
}
