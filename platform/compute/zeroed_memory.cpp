#include "platform/compute/zeroed_memory.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/compute/page_mapping.hpp"

namespace kovra {
namespace {

// Below this a page-granular mapping wastes more than it saves; calloc's zeroing is cheap here.
constexpr std::size_t kMappingThreshold = std::size_t{1} << 16;

}  // namespace

void ZeroedDeleter::operator()(void* memory) const noexcept {
  if (memory == nullptr) return;
  if (bytes < kMappingThreshold) {
    std::free(memory);
  } else {
    unmap_pages(memory, bytes);
  }
}

std::unique_ptr<void, ZeroedDeleter> zeroed_bytes(std::size_t bytes) noexcept {
  bytes = std::max<std::size_t>(bytes, 1);
  void* memory = bytes < kMappingThreshold ? std::calloc(bytes, 1) : map_zeroed_pages(bytes);
  return std::unique_ptr<void, ZeroedDeleter>(memory, ZeroedDeleter{bytes});
}

}  // namespace kovra
