#include "tests/support/task_pool_env.hpp"

#if defined(_WIN32)
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

namespace kovra::test {

TaskPoolEnvironment fake_task_pool_environment(std::optional<std::size_t> cpus,
                                               std::size_t spawn_limit, std::string spawn_error) {
  TaskPoolEnvironment environment = default_task_pool_environment();
  environment.parallelism = [cpus] { return cpus; };
  // Shared by every copy of the spawn function, and every attempt counts: with spawn_limit 2, the
  // third call sees 2 and fails without starting a thread.
  auto spawned = std::make_shared<std::atomic<std::size_t>>(0);
  // The default spawner is captured before being replaced, so the wrapper calls it, not itself.
  environment.spawn = [spawned, spawn_limit, spawn_error, real = environment.spawn](
                          std::function<void()> body) -> Result<std::thread> {
    if (spawned->fetch_add(1) >= spawn_limit) return Error{spawn_error};
    return real(std::move(body));
  };
  return environment;
}

#if defined(_WIN32)
// The threads of this process whose description is the pool's name.
std::size_t count_task_pool_threads() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up once at run time; where kernel32 lacks the function, the count is always 0.
  static const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) return 0;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // A TH32CS_SNAPTHREAD snapshot lists the threads of every process, hence this filter.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(thread, &description))) {
      if (std::wstring_view(description) == L"kovra-task-pool") ++count;
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}
#else
std::size_t count_task_pool_threads() {
  std::size_t count = 0;
  std::error_code ec;
  // With `ec`, an unreadable /proc gives 0 instead of throwing; the name fits comm's 15-character
  // limit exactly.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "kovra-task-pool") ++count;
  }
  return count;
}
#endif

std::size_t wait_for_task_pool_threads(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t count = count_task_pool_threads();
  // Polls every 2 ms; after 10 s the last count returns even when it differs from `expected`.
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    count = count_task_pool_threads();
  }
  return count;
}

}  // namespace kovra::test
