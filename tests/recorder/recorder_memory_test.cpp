// ctest-labels: unit posix
// A recording ring the machine cannot give memory for: preparation reports it instead of ending
// the process, and a larger "Buffer Length" chosen while recording keeps the ring it has (and
// the recording in it). The process's address space is limited to a little more than it uses,
// so a ring of minutes cannot be mapped; the sanitizer builds, which reserve terabytes of
// shadow memory, do not run this suite.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace quorvane {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kChunk = 512;

// The process's mapped size now, from /proc/self/status (VmSize, in KiB).
std::uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Limits the address space to what is mapped now plus `headroom` while it lives.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::uint64_t headroom) {
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = mapped_bytes() + headroom;
    ok_ = ::setrlimit(RLIMIT_AS, &limited) == 0;
  }
  ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

constexpr std::uint64_t kHeadroom = std::uint64_t{96} << 20;  // a 1 min ring fits, 20 min not

TEST(RingMemory, PreparationWithoutMemoryForTheRingSaysSoAndKeepsTheRing) {
  auto plugin = plugin_new();
  plugin->params->buffer_length.value = 4;  // 20 min: 460 MB of samples
  const RingStorage* before = plugin->engine.ring.get();
  kovra::Status prepared;
  {
    AddressSpaceLimit limit(kHeadroom);
    ASSERT_TRUE(limit.ok());
    prepared = plugin_prepare(*plugin, kRate, kChunk);
  }
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(),
            "not enough memory for a 20 min recording buffer (57602048 frames of 2 channels)");
  EXPECT_EQ(plugin->engine.ring.get(), before);
  EXPECT_EQ(plugin->params->shared->ring.load().get(), before);
}

TEST(RingMemory, AResizeWithoutMemoryKeepsRecordingIntoTheRingItHas) {
  auto plugin = plugin_new();
  RecorderShared& shared = *plugin->params->shared;
  plugin->params->buffer_length.value = 0;
  ASSERT_TRUE(plugin_prepare(*plugin, kRate, kChunk).ok());
  const std::uint64_t one_minute = wanted_ring_capacity(0, kRate);
  const std::uint64_t twenty_minutes = wanted_ring_capacity(4, kRate);
  test::Host host;
  test::ChunkIo io{2, 2, kChunk};
  const auto record = [&](int chunks) {
    for (int i = 0; i < chunks; ++i) {
      for (std::size_t f = 0; f < kChunk; ++f) {
        io.in[0][f] = static_cast<float>((plugin->engine.write_count + f) % 1000) / 1000.0f;
        io.in[1][f] = -io.in[0][f];
      }
      host.process(*plugin, io);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  const auto failed_after = [&](std::uint64_t count) {
    for (int i = 0; i < 2000 && shared.resize_failures.load() < count; ++i) record(1);
    return shared.resize_failures.load() >= count;
  };
  record(100);

  AddressSpaceLimit limit(kHeadroom);
  ASSERT_TRUE(limit.ok());
  const RingStorage* ring = plugin->engine.ring.get();
  plugin->params->buffer_length.value = 4;
  ASSERT_TRUE(failed_after(1));
  EXPECT_EQ(shared.failed_capacity.load(), twenty_minutes);
  record(200);
  EXPECT_EQ(shared.resize_failures.load(), 1u) << "not asked again while 20 min stays chosen";
  EXPECT_EQ(plugin->engine.ring.get(), ring);
  EXPECT_EQ(ring->capacity(), one_minute);
  const std::uint64_t end = shared.write_position.load();
  EXPECT_EQ(end, plugin->engine.write_count);
  for (std::uint64_t p = end - 3 * kChunk; p < end; ++p) {
    ASSERT_EQ(ring->sample(0, p), static_cast<float>(p % 1000) / 1000.0f) << p;
  }

  // Back to the length it has, then the larger one again: asked afresh, and refused again.
  plugin->params->buffer_length.value = 0;
  record(2);
  EXPECT_EQ(shared.requested_capacity.load(), 0u);
  plugin->params->buffer_length.value = 4;
  EXPECT_TRUE(failed_after(2));
  EXPECT_EQ(plugin->engine.ring.get(), ring);
}

}  // namespace
}  // namespace quorvane
