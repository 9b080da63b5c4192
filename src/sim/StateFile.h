#pragma once
// The virtual tester's state file: its model, its seven pages and its board memory, so
// that a demo tester remembers its settings between runs as a real one does.
//
// Format (little-endian): "QMVTSTAT" magic, u32 format version (1), u8 model
// (0 single, 1 multi), 3 zero bytes, 7 × 64 page bytes (249..255), 65536 memory bytes,
// u32 CRC-32 of everything before it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/TesterConfig.h"

namespace qm::sim {

std::vector<std::uint8_t> encodeState(const TesterConfig& config);
// Null and a reason ("not a virtual tester state file", "damaged: checksum mismatch").
std::optional<TesterConfig> decodeState(const std::vector<std::uint8_t>& bytes, std::string* error);

enum class LoadResult { Loaded, Missing, Failed };
// Missing: no file at `path` (a new tester). Failed: `error` says why, naming the file.
LoadResult loadState(const std::string& path, TesterConfig& config, std::string* error);
// Writes the state through the station's save path (files/SaveFile.h), so that the file
// is always either the old or the new state, never half of one.
bool saveState(const std::string& path, const TesterConfig& config, std::string* error);

}  // namespace qm::sim
