#pragma once
// Reading a file whole, with a bound on its size.
#include <cstddef>
#include <string>

namespace qm::platform {

enum class ReadFileResult { Ok, Missing, TooLarge, Failed };

// Reads the file at `path` (UTF-8) into `data`. Missing: there is no such file.
// TooLarge: it holds more than `limit` bytes; `data` then holds the first limit + 1.
// Failed: it cannot be opened or read; `error` says why in the system's words.
ReadFileResult readWholeFile(const std::string& path, std::size_t limit, std::string& data, std::string& error);

}  // namespace qm::platform
