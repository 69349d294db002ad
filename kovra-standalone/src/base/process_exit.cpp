/*
 * Ends the process after flushing the standard streams, optionally after an error line.
 */
#include "kovra-standalone/src/base/process_exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace kovra::standalone {

void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void exit_with_error(std::string_view message, int status) {
  // %.*s prints exactly size() characters, since a string_view need not end in a null.
  std::fprintf(stderr, "Error: %.*s\n", static_cast<int>(message.size()), message.data());
  exit_process(status);
}

}  // namespace kovra::standalone
