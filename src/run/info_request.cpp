// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/info_request.h"

#include <cstdio>
#include <cstring>

#include "detect/decoder_library.h"
#include "run/console_frame.h"

InfoRequest infoRequest(int argc, const char* const* argv) {
  // The program name counts in argc, so 2 means one argument: "--help" beside a file name makes 3
  // and is None.
  if (argc != 2) return InfoRequest::None;
  // The whole word must match in exact case; "--Help" falls through to None.
  if (std::strcmp(argv[1], "--help") == 0) return InfoRequest::Help;
  if (std::strcmp(argv[1], "--version") == 0) return InfoRequest::Version;
  return InfoRequest::None;
}

void answerInfoRequest(InfoRequest request) {
  switch (request) {
    case InfoRequest::None:
      return;
    case InfoRequest::Help:
      printBanner();
      printUsage();
      return;
    case InfoRequest::Version:
      printVersion(decoderLibraryVersion());
      return;
  }
}
