// Reading a whole file that came from outside the program: only regular files, opened without
// waiting (a FIFO named like a preset must not hang the program), and with a size cap so that
// a huge or growing file cannot exhaust memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

inline constexpr const char* kNotARegularFile = "Not a regular file";

// The file's bytes. Errors carry the system's error text ("No such file or directory", "Is a
// directory", ...); a FIFO, socket or device fails with kNotARegularFile, and a file longer than
// `max_bytes` (also one that grows past it while being read) with "File too large".
Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes);

}  // namespace kovra
