// Arrays that arrive already zero without anyone writing the zeros: large ones are fresh
// anonymous mappings, whose pages the kernel supplies zeroed on their first touch, so a
// 20-minute recording ring costs neither a zeroing pass at start-up nor resident memory for the
// parts not yet recorded. Small ones come from calloc.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace kovra {

// Frees what zeroed_bytes handed out; knows how, from the size.
struct ZeroedDeleter {
  std::size_t bytes = 0;
  void operator()(void* memory) const noexcept;
};

// `bytes` zero bytes (at least one), aligned for any scalar type, or null when the memory cannot
// be had. Never writes the memory itself.
std::unique_ptr<void, ZeroedDeleter> zeroed_bytes(std::size_t bytes) noexcept;

template <typename T>
struct ZeroedArrayDeleter {
  ZeroedDeleter memory;
  void operator()(T* array) const noexcept { memory(array); }
};

// `count` value-initialised (all-bits-zero) elements of a trivial type, or null on overflow or
// when the memory cannot be had.
template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedArrayDeleter<T>>;

template <typename T>
ZeroedArray<T> zeroed_array(std::size_t count) noexcept {
  static_assert(std::is_trivial_v<T>, "zero bits must be a valid value");
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
  auto raw = zeroed_bytes(count * sizeof(T));
  const ZeroedDeleter deleter = raw.get_deleter();
  return ZeroedArray<T>(static_cast<T*>(raw.release()), ZeroedArrayDeleter<T>{deleter});
}

}  // namespace kovra
