// SPDX-License-Identifier: GPL-2.0-or-later
// The two questions a user may ask instead of starting a run: "--help" and
// "--version", each only as the one and only argument. Any other command
// line, these words among others included, is a run as before.
#pragma once

enum class InfoRequest { None, Help, Version };

InfoRequest infoRequest(int argc, const char* const* argv);

// Answers a request: --help with the banner and the usage text, --version
// with its one line. Prints nothing for InfoRequest::None. The driver then
// ends the process with status 0, after --help with the farewell.
void answerInfoRequest(InfoRequest request);
