/*
 * Commits zeroed read-write pages with VirtualAlloc, null on failure.
 */
#define WIN32_LEAN_AND_MEAN
#include "platform/compute/page_mapping.hpp"

#include <windows.h>

namespace kovra {

void* map_zeroed_pages(std::size_t bytes) noexcept {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* memory, std::size_t bytes) noexcept {
  (void)bytes;
  // MEM_RELEASE frees the whole reservation and needs size 0.
  VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace kovra
