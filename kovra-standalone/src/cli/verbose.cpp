#include "kovra-standalone/src/cli/verbose.hpp"

#include <atomic>
#include <cstdio>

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
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace kovra::standalone
