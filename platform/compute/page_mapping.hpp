// Fresh anonymous pages from the system, which arrive zeroed: what zeroed_bytes hands out for
// large arrays.
#pragma once

#include <cstddef>

namespace kovra {

// Null when the system refuses.
void* map_zeroed_pages(std::size_t bytes) noexcept;
void unmap_pages(void* memory, std::size_t bytes) noexcept;

}  // namespace kovra
