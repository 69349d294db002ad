// Ending the process from anywhere in the host: after a fatal error, or once the window closes.
#pragma once

#include <string_view>

namespace kovra::standalone {

// Flushes the standard streams and ends the process at once. Static destructors do not run, so
// threads that are still working never see torn-down globals.
[[noreturn]] void exit_process(int status);

// Writes "Error: <message>" and a line feed to standard error, then exit_process(status).
[[noreturn]] void exit_with_error(std::string_view message, int status);

}  // namespace kovra::standalone
