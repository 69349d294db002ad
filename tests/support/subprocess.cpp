/*
 * Runs a child with posix_spawn, with standard input from /dev/null and standard output and error
 * sent to files in a fresh folder under /tmp. The child's environment is the test's own, minus
 * names given in options.env or matching a drop prefix, plus options.env. The parent polls every 5
 * ms for the child's exit, for stop_when on the error text so far, and for the deadline; the last
 * two kill the child with SIGKILL and reap it. Both files are read after the child ends, then
 * removed with their folder.
 */
#include "tests/support/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kovra::test {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  // An entry given in options.env is dropped here, so the child sees only the given value.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    const std::string name = item.substr(0, item.find('='));
    bool dropped = options.env.count(name) > 0;
    for (const std::string& prefix : options.drop_env_prefixes) {
      // rfind(prefix, 0) == 0 tests "starts with"; an empty prefix drops every variable.
      dropped = dropped || name.rfind(prefix, 0) == 0;
    }
    if (!dropped) env.push_back(item);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  ProcessResult result;
  char dir_template[] = "/tmp/kovra-subprocess-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  // If no folder can be made, the default result returns: exit status -1, no output.
  if (dir == nullptr) return result;
  const std::string out_path = std::string(dir) + "/out";
  const std::string err_path = std::string(dir) + "/err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (const std::string& item : env) envp.push_back(const_cast<char*>(item.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does no PATH search, so `program` must be a path; envp points into `env`, which
  // outlives the call.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int status = 0;
    while (true) {
      // WNOHANG keeps the loop free to check stop_when and the deadline between polls.
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (options.stop_when && options.stop_when(read_all(err_path))) {
        result.stopped = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        result.timed_out = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by SIGKILL (or any signal) leaves exit_status at -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  }
  result.out = read_all(out_path);
  result.err = read_all(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  rmdir(dir);
  return result;
}

std::string shell_output(const std::string& command) {
  std::string out;
  // A failing popen gives empty text; pclose's exit status is discarded.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace kovra::test
