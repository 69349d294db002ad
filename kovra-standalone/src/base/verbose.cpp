#include "kovra-standalone/src/base/verbose.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {
// Written once before other threads exist; atomic only so that the sanitizers and the
// compiler never see a plain shared write.
std::atomic<bool> verbose_flag{false};
}  // namespace

void set_verbose(bool on) {
  verbose_flag.store(on, std::memory_order_relaxed);
}

bool verbose() {
  return verbose_flag.load(std::memory_order_relaxed);
}

void verbose_line(std::string_view line) {
  if (!verbose()) return;
  // One write, so lines from different threads never run into each other; control characters
  // of file names in it cannot break the line.
  std::string text = control_escaped(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace kovra::standalone
