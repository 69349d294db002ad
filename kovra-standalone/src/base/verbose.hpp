// The host's process-wide verbose switch. run_with sets it once from the resolved settings
// before any other thread starts; status chatter is printed only while it is on. Warnings and
// failures never depend on it.
#pragma once

#include <string_view>

namespace kovra::standalone {

void set_verbose(bool on);
bool verbose();

// Writes the line and a line feed to standard error when verbose is on.
void verbose_line(std::string_view line);

}  // namespace kovra::standalone
