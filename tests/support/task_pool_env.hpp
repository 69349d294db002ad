// Test helpers for the process-wide task pool: a pretended processor count, a spawner that
// fails after a number of threads, and a look at the pool's threads in /proc.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kovra-core/src/tasks.hpp"

namespace kovra::test {

// The real spawner, but the pool sees `cpus` processors (empty: the query fails) and spawning
// fails with `spawn_error` once `spawn_limit` threads were started by this environment.
TaskPoolEnvironment fake_task_pool_environment(
    std::optional<std::size_t> cpus, std::size_t spawn_limit = SIZE_MAX,
    std::string spawn_error = "Resource temporarily unavailable");

// Threads of this process whose name is "kovra-task-pool".
std::size_t count_task_pool_threads();

// Polls count_task_pool_threads until it equals `expected` or 10 s pass; returns the last count.
std::size_t wait_for_task_pool_threads(std::size_t expected);

}  // namespace kovra::test
