// The contract the audio threads' shared cells rely on: every atomic that an audio thread (the
// output callback, a capture source's input thread, an audio stream's own thread) reads or
// writes is lock-free on every target the program is built for. The C++ library may build
// std::atomic<T> on a hidden lock for a type the processor cannot handle in one instruction,
// and an audio thread would then wait for whichever thread holds it. The headers that declare
// such cells include this one, so a target on which one of these types takes a lock does not
// build; a cell of another type states its own contract beside its declaration.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kovra {

// Lock-free for every processor the target covers, not only the one the program runs on.
template <typename T>
inline constexpr bool kAlwaysLockFree = std::atomic<T>::is_always_lock_free;

// Flags, counters, positions and route codes.
static_assert(kAlwaysLockFree<bool>);
static_assert(kAlwaysLockFree<std::int32_t>);
static_assert(kAlwaysLockFree<std::uint32_t>);
static_assert(kAlwaysLockFree<std::int64_t>);
static_assert(kAlwaysLockFree<std::uint64_t>);
static_assert(kAlwaysLockFree<std::size_t>);
// Tempo and meter values.
static_assert(kAlwaysLockFree<float>);
static_assert(kAlwaysLockFree<double>);
// The lock-free queues' links and the swap slots' cells.
static_assert(kAlwaysLockFree<void*>);

// The recording ring's sample and peak cells are plain floats reached through std::atomic_ref:
// lock-free, and a float's own alignment is all such a reference asks of its cell.
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<float>::required_alignment == alignof(float));

}  // namespace kovra
