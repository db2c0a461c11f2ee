// SPDX-License-Identifier: GPL-2.0-or-later
// The two questions a user may ask instead of starting a run: "--help" and
// "--version", each only as the one and only argument. Any other command
// line, these words among others included, is a run as before.
#pragma once

enum class InfoRequest { None, Help, Version };

InfoRequest infoRequest(int argc, const char* const* argv);

// Answers a request and ends the process with status 0: --help with the
// banner, the usage text and the farewell, --version with its one line.
// Returns at once, printing nothing, for InfoRequest::None.
void answerInfoRequest(InfoRequest request);
