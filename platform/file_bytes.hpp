// Reading a whole file that came from outside the program, with a size cap so that a huge or
// endless file (a device node, a runaway log) cannot exhaust memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kovra {

// The file's bytes. Errors carry the system's error text ("No such file or directory",
// "Is a directory", ...); a file longer than `max_bytes` fails with "File too large".
Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes);

}  // namespace kovra
