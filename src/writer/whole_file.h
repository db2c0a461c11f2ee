// Writes a small output file in one piece: into a temporary file beside it,
// renamed onto the name only once every byte is on disk, so that the name
// never holds a half-written file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `bytes` as `path`. Refuses, touching nothing, when `path` names
// one of the `keep` files (the same file under any name). On failure
// `failure` says why and no temporary file is left.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    const std::vector<std::string>& keep, std::string& failure);
