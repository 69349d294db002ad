// The program's logging facade: one line on standard error per message, tagged with its level
// and the module's target ("kovra_gui::editor"). Errors and warnings are always written;
// information only when KOVRA_LOG is "info". Control characters in a message are escaped
// (control_escaped), so every message stays one line.
#pragma once

#include <string_view>

namespace kovra {

enum class LogLevel { Error, Warning, Info };

void log_message(LogLevel level, std::string_view target, std::string_view message);

inline void log_error(std::string_view target, std::string_view message) {
  log_message(LogLevel::Error, target, message);
}
inline void log_warning(std::string_view target, std::string_view message) {
  log_message(LogLevel::Warning, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
  log_message(LogLevel::Info, target, message);
}

}  // namespace kovra
