// What a program learns from the system about its own process: where its file is, its arguments
// and environment as UTF-8, and the console its output goes to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// The running program's file; nothing when the system cannot say.
std::optional<std::filesystem::path> current_program_path();

// The arguments after the program name. POSIX hands them over as they are; Windows converts its
// UTF-16 command line, keeping an unpaired surrogate as the invalid UTF-8 bytes of its code, so
// the argument is told apart from valid text as on POSIX.
std::vector<std::string> process_arguments(int argc, const char* const* argv);

// An environment variable's value, converted like the arguments; nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// A Windows program built for the window subsystem has no console of its own: it takes over the
// console of the process that started it (a terminal), where it has one, so that its standard
// output and error reach the terminal. Streams the parent redirected stay where they go.
// Nothing to do on POSIX.
void attach_parent_console();

}  // namespace kovra
