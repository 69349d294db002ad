#include "platform/process/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/unicode.hpp"

namespace kovra {

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  if (level == LogLevel::Info) {
    const char* wanted = std::getenv("KOVRA_LOG");
    if (wanted == nullptr || std::strcmp(wanted, "info") != 0) return;
  }
  const char* tag = level == LogLevel::Error     ? "ERROR"
                    : level == LogLevel::Warning ? "WARN"
                                                 : "INFO";
  // One write per line, so lines of different threads do not interleave; what the message
  // carries (file names, device names) cannot break the line or move the terminal.
  std::string line;
  line.reserve(target.size() + message.size() + 16);
  line.append("[").append(tag).append(" ").append(target).append("] ");
  line.append(control_escaped(message)).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kovra
