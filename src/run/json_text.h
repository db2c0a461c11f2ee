// SPDX-License-Identifier: GPL-2.0-or-later
// JSON string literals. Text is taken as UTF-8; a byte that is not part of
// a well-formed UTF-8 sequence (a file name may hold any byte) becomes
// \u00XX of that byte, as do control characters.
#pragma once

#include <string>

std::string jsonString(const std::string& text);
