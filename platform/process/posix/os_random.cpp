/*
 * Fills the buffer with getrandom, looping because a call can return fewer bytes than requested;
 * an interrupted call is retried.
 */
#include "platform/process/os_random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace kovra {

bool fill_os_random(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kovra
