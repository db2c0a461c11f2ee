// SPDX-License-Identifier: GPL-2.0-or-later
// Tells a preview this program wrote from any other file by the header every
// preview has: each chunk and list of it at the fixed offset and of the fixed
// size the writer gives it (writer/avi_layout.h). Nothing is added to the
// preview for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether `bytes` (a file's first `length` bytes) begin with a preview's
// header.
bool hasPreviewLayout(const std::uint8_t* bytes, std::size_t length);

// Whether the file at `path` is such a preview; false when it cannot be read.
bool isKinotrailPreview(const std::string& path);
