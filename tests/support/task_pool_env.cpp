#include "tests/support/task_pool_env.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace kovra::test {

TaskPoolEnvironment fake_task_pool_environment(std::optional<std::size_t> cpus,
                                               std::size_t spawn_limit, std::string spawn_error) {
  TaskPoolEnvironment environment = default_task_pool_environment();
  environment.parallelism = [cpus] { return cpus; };
  auto spawned = std::make_shared<std::atomic<std::size_t>>(0);
  environment.spawn = [spawned, spawn_limit, spawn_error, real = environment.spawn](
                          std::function<void()> body) -> Result<std::thread> {
    if (spawned->fetch_add(1) >= spawn_limit) return Error{spawn_error};
    return real(std::move(body));
  };
  return environment;
}

std::size_t count_task_pool_threads() {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "kovra-task-pool") ++count;
  }
  return count;
}

std::size_t wait_for_task_pool_threads(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t count = count_task_pool_threads();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    count = count_task_pool_threads();
  }
  return count;
}

}  // namespace kovra::test
