/*
 * Both functions write one line to standard error, flush it and abort, so no failure here ever
 * returns to the caller.
 */
#include "kovra-core/src/fatal.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace kovra {

void fatal_error(std::string_view message) {
  // The precision form %.*s prints exactly message.size() bytes, because a string_view need not
  // end in a null byte.
  std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  // Abort need not flush streams, so flushing first makes sure the line reaches standard error.
  std::fflush(stderr);
  std::abort();
}

void fatal_index_out_of_bounds(std::string_view what, std::uint64_t index, std::uint64_t length) {
  std::fprintf(stderr,
               "fatal error: %.*s: index %" PRIu64 " out of bounds for length %" PRIu64 "\n",
               static_cast<int>(what.size()), what.data(), index, length);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kovra
