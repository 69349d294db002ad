// ctest-labels: unit tsan
// The spectral job on the real task pool, behind a recording plug-in.
#include "src/dsp/spectral_job.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "kovra-core/src/task_channel.hpp"
#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace quorvane {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kChunk = 512;

class SpectralJob : public ::testing::Test {
 protected:
  void SetUp() override { EXPECT_TRUE(plugin_prepare(*plugin, kRate, kChunk).ok()); }

  // A 100 Hz tone on both channels.
  void record(std::size_t chunks) {
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::uint64_t start = plugin->engine.write_count;
      for (std::size_t i = 0; i < kChunk; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        io.in[0][i] = io.in[1][i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * t));
      }
      host.process(*plugin, io);
    }
  }

  RecorderShared& shared() { return *plugin->params->shared; }

  bool post() {
    auto token = kovra::job_token_take(shared().job_scope);
    if (!token) return false;
    auto* channel = kovra::find_task_channel<SpectralRequest>(plugin->task_channels.get());
    if (channel == nullptr) return false;
    channel->post(SpectralRequest{std::move(*token)});
    return true;
  }

  bool wanted() {
    const auto ring = shared().ring.load();
    const auto store = shared().spectral.store.load();
    return spectral_analysis_wanted(store.get(), *ring, shared().write_position.load(),
                                    shared().sample_rate.load());
  }

  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host host;
  test::ChunkIo io{2, 2, kChunk};
};

TEST_F(SpectralJob, TheSpectralChannelComesThirdAndItsJobsColourTheRecording) {
  ASSERT_EQ(plugin->task_channels->size(), 4u);  // resize, drain, spectral, editor jobs
  EXPECT_NE(
      dynamic_cast<kovra::TaskChannelHandle<SpectralRequest>*>((*plugin->task_channels)[2].get()),
      nullptr);

  record(200);  // 102400 frames: 197 hops, so several jobs
  // As the editor does each frame: post while the store is missing or incomplete.
  ASSERT_TRUE(kovra::test::eventually([&] { return !wanted() || (post(), false); }));
  const auto store = shared().spectral.store.load();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->generation, shared().ring.load()->generation());
  EXPECT_EQ(store->sample_rate, 48000u);

  std::vector<ColumnBands> columns(10);
  const std::uint64_t w = shared().write_position.load();
  spectral_column_bands(*store, 0, w, columns, 0.0, static_cast<double>(w) / 10.0);
  for (const ColumnBands& c : columns) {
    ASSERT_EQ(c.valid, 1u);
    EXPECT_GT(c.low, 100.0f * c.mid);  // the 100 Hz tone
    EXPECT_GT(c.low, 100.0f * c.high);
  }
}

// A request still queued when the instance closes: the job skips the analysis and releases its
// token, which lets the closing side finish.
TEST_F(SpectralJob, SkipsTheAnalysisOnceTheInstanceIsClosing) {
  record(20);
  auto token = kovra::job_token_take(shared().job_scope);
  ASSERT_TRUE(token.has_value());
  std::thread closer([&] { kovra::close_job_scope(*shared().job_scope); });
  ASSERT_TRUE(kovra::test::eventually([&] { return shared().job_scope->closed(); }));
  spectral_job(SpectralRequest{std::move(*token)}, *plugin->params);
  closer.join();
  EXPECT_EQ(shared().spectral.store.load(), nullptr);
  EXPECT_EQ(shared().job_scope->pending(), 0u);
}

}  // namespace
}  // namespace quorvane
