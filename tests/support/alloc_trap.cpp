/*
 * Turns any heap allocation made on a thread while its trap is armed into a message on standard
 * error and an abort. A thread-local flag is the only state: AllocTrapScope sets it and
 * AllocTrapPause clears it, and each restores the value it found, so they nest. Every replaced
 * global operator new form calls check() before allocating. On glibc builds without sanitizers,
 * malloc, calloc, realloc, memalign, aligned_alloc and posix_memalign check too and then forward
 * to glibc's own functions. Frees are never checked.
 */
#include "tests/support/alloc_trap.hpp"

#include <unistd.h>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include <cstdlib>
#include <new>

namespace {

// constinit zero-initializes the flag with no dynamic initializer, so allocations made before main
// can read it. thread_local keeps one thread's scope from trapping another thread.
constinit thread_local bool trap_armed = false;

// Disarms first so nothing on the way to abort traps again. It writes with write() because stdio
// could allocate, and sizeof - 1 leaves out the terminator.
[[noreturn]] void trap_fired() {
  trap_armed = false;
  static const char kMessage[] = "alloc trap: heap allocation inside an AllocTrapScope\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
  std::abort();
}

void check() {
  if (trap_armed) trap_fired();
}

// A zero-size request takes 1 byte so each call gets its own pointer. On failure the new-handler
// runs and the malloc is retried, and with no handler bad_alloc is thrown.
void* allocate(std::size_t size) {
  check();
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  check();
  const auto alignment = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at 32 round up to 64,
  // and a size of 0 takes one alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  for (;;) {
#if defined(_WIN32)
    // Windows' C library has no aligned_alloc; its aligned blocks go back through _aligned_free.
    if (void* p = _aligned_malloc(rounded == 0 ? alignment : rounded, alignment)) return p;
#else
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
#endif
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void free_aligned(void* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

namespace kovra::test {

AllocTrapScope::AllocTrapScope() noexcept : previous_(trap_armed) {
  trap_armed = true;
}
AllocTrapScope::~AllocTrapScope() {
  trap_armed = previous_;
}
AllocTrapPause::AllocTrapPause() noexcept : previous_(trap_armed) {
  trap_armed = false;
}
AllocTrapPause::~AllocTrapPause() {
  trap_armed = previous_;
}
bool alloc_trap_armed() noexcept {
  return trap_armed;
}

}  // namespace kovra::test

// Replacement global allocation functions (they apply to every test executable).
void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// The nothrow forms turn bad_alloc into null. A fired trap aborts rather than throws, so it is not
// swallowed here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_aligned(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, align);
  } catch (...) {
    return nullptr;
  }
}
// Frees run no check, so memory allocated before a scope can be released inside it.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
// The aligned forms go through free_aligned, matching the _aligned_malloc blocks on Windows.
void operator delete(void* p, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free_aligned(p);
}

#if !defined(KOVRA_ASAN) && !defined(KOVRA_TSAN) && defined(__GLIBC__)
// glibc lets a program replace malloc; the originals stay reachable under these names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  check();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  check();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  check();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  check();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  check();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  check();
  // The alignment must be a power of two no smaller than a pointer: 24 gives 24 & 23 = 16, so the
  // call returns EINVAL.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) {
  __libc_free(p);
}
}
#endif
