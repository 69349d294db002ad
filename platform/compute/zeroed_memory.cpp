#include "platform/zeroed_memory.hpp"

#include <algorithm>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace kovra {
namespace {

// Below this a page-granular mapping wastes more than it saves; calloc's zeroing is cheap here.
constexpr std::size_t kMappingThreshold = std::size_t{1} << 16;

void* map_zeroed(std::size_t bytes) noexcept {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
#endif
}

void unmap(void* memory, std::size_t bytes) noexcept {
#if defined(_WIN32)
  (void)bytes;
  VirtualFree(memory, 0, MEM_RELEASE);
#else
  munmap(memory, bytes);
#endif
}

}  // namespace

void ZeroedDeleter::operator()(void* memory) const noexcept {
  if (memory == nullptr) return;
  if (bytes < kMappingThreshold) {
    std::free(memory);
  } else {
    unmap(memory, bytes);
  }
}

std::unique_ptr<void, ZeroedDeleter> zeroed_bytes(std::size_t bytes) noexcept {
  bytes = std::max<std::size_t>(bytes, 1);
  void* memory = bytes < kMappingThreshold ? std::calloc(bytes, 1) : map_zeroed(bytes);
  return std::unique_ptr<void, ZeroedDeleter>(memory, ZeroedDeleter{bytes});
}

}  // namespace kovra
