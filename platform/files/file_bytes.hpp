// Reading a whole file that came from outside the program: only regular files, opened without
// waiting (a FIFO named like a preset must not hang the program), and with a size cap so that
// a huge or growing file cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

inline constexpr const char* kNotARegularFile = "Not a regular file";

// The file's bytes. Errors carry the system's error text ("No such file or directory", "Is a
// directory", ...); a FIFO, socket or device fails with kNotARegularFile, and a file longer than
// `max_bytes` (also one that grows past it while being read) with "File too large".
Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes);

// The read loop of read_file_bytes, shared by each system's version: `read_some(buffer, want)`
// reads at most `want` bytes and gives how many (0 at the end of the file) or an error.
Result<std::vector<std::uint8_t>> read_capped(
    std::uint64_t max_bytes,
    const std::function<Result<std::size_t>(std::uint8_t*, std::size_t)>& read_some);

}  // namespace kovra
