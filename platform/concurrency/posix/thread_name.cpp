/*
 * Names the calling thread through pthreads. The name is cut to kMaxThreadNameBytes and copied
 * into a zero-filled buffer, so it always ends in a terminator.
 */
#include "platform/concurrency/thread_name.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace kovra {

Status set_current_thread_name(std::string_view name) {
  // While name[n] is a continuation byte, n backs up to that character's lead byte, so the whole
  // character is dropped.
  std::size_t n = name.size() < kMaxThreadNameBytes ? name.size() : kMaxThreadNameBytes;
  // Never leave half of a UTF-8 sequence at the end.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0U) == 0x80U) --n;
  }
  char buffer[kMaxThreadNameBytes + 1] = {};
  std::memcpy(buffer, name.data(), n);
  const int rc = pthread_setname_np(pthread_self(), buffer);
  if (rc != 0) return Error{std::string("cannot name thread: ") + std::strerror(rc)};
  return {};
}

}  // namespace kovra
