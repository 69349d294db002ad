/*
 * Fills the buffer from BCryptGenRandom using the system's preferred generator, and returns false
 * as soon as any call fails.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "platform/process/os_random.hpp"

namespace kovra {

bool fill_os_random(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    // A ULONG carries each length, so the data goes in chunks of at most 2^30 bytes: 3 GiB takes
    // three calls of 1 GiB each.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace kovra
