// Runs a program as a child process for tests that check what a user sees: its standard
// output, standard error and exit status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kovra::test {

struct ProcessResult {
  int exit_status = -1;  // the exit status, or -1 when a signal ended the process
  bool timed_out = false;
  bool stopped = false;  // ended by `stop_when` while still running
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Variables set for the child, on top of the test's own environment...
  std::map<std::string, std::string> env;
  // ...from which every variable whose name starts with one of these prefixes is removed
  // first, so settings of the machine running the tests cannot leak in.
  std::vector<std::string> drop_env_prefixes;
  // The child is killed when it runs longer than this.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // For programs that run until killed: asked every few milliseconds with the standard error
  // written so far; the child is killed as soon as it answers true.
  std::function<bool(const std::string& err_so_far)> stop_when;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// What a shell command line prints on its standard output (for tools like pactl).
std::string shell_output(const std::string& command);

}  // namespace kovra::test
