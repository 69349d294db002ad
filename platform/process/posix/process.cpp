/*
 * POSIX versions of the process queries: the program path is read from the /proc/self/exe link,
 * arguments and environment are passed on as raw bytes, and attaching a console does nothing.
 */
#include "platform/process/process.hpp"

#include <cstdlib>

namespace kovra {

std::optional<std::filesystem::path> current_program_path() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return program;
}

std::vector<std::string> process_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void attach_parent_console() {}

}  // namespace kovra
