// Runs a program as a child process for tests that check what a user sees: its standard
// output, standard error and exit status.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kovra::test {

struct ProcessResult {
  int exit_status = -1;  // the exit status, or -1 when a signal ended the process
  bool timed_out = false;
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
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace kovra::test
