/*
 * Maps private anonymous read-write memory with mmap, whose pages start zeroed.
 */
#include "platform/compute/page_mapping.hpp"

#include <sys/mman.h>

namespace kovra {

void* map_zeroed_pages(std::size_t bytes) noexcept {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, not null.
  return memory == MAP_FAILED ? nullptr : memory;
}

void unmap_pages(void* memory, std::size_t bytes) noexcept {
  munmap(memory, bytes);
}

}  // namespace kovra
