// Random bytes from the operating system's generator, for identifiers that must not repeat
// across processes.
#pragma once

#include <cstddef>

namespace kovra {

// Fills `size` bytes at `data`; false when the system's generator failed (the bytes are then
// unspecified and the caller needs another source).
bool fill_os_random(void* data, std::size_t size);

}  // namespace kovra
