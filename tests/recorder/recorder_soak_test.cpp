// ctest-labels: unit tsan
// A simulated audio thread processes blocks while other threads change parameters, publish and
// seek audition clips, swap rings in and read markers. Nothing the audio thread lets go of may be
// freed on it, and dropping the plug-in afterwards must return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace quorvane {
namespace {

std::atomic<std::thread::id> audio_thread_id;
std::atomic<int> freed_on_audio_thread{0};
std::atomic<int> clips_freed{0};
std::atomic<int> rings_freed{0};

template <typename T>
void watched_delete(const T* object, std::atomic<int>& counter) {
  if (std::this_thread::get_id() == audio_thread_id.load()) freed_on_audio_thread.fetch_add(1);
  counter.fetch_add(1);
  delete object;
}

std::shared_ptr<const AuditionClip> watched_clip(std::size_t frames) {
  auto* clip = new AuditionClip;
  clip->clip.channels = 2;
  clip->clip.frames = frames;
  clip->clip.samples.assign(frames * 2, 0.25f);
  return std::shared_ptr<const AuditionClip>(
      clip, [](const AuditionClip* c) { watched_delete(c, clips_freed); });
}

TEST(RecorderSoak, ConcurrentEditorAndJobsNeverFreeOnTheAudioThread) {
  auto plugin = plugin_new();
  constexpr double kRate = 4096.0;  // small rings keep the resizes quick
  EXPECT_TRUE(plugin_prepare(*plugin, kRate, 128).ok());
  auto params = plugin->params;  // what an editor would hold
  RecorderShared& shared = *params->shared;
  std::atomic<bool> stop{false};

  std::thread audio([&] {
    audio_thread_id = std::this_thread::get_id();
    test::Host host;
    test::ChunkIo io(2, 2, 128);
    for (std::size_t i = 0; i < 128; ++i) io.in[0][i] = io.in[1][i] = 0.5f;
    host.transport.playing = true;
    for (std::uint64_t block = 0; !stop.load(); ++block) {
      host.transport.position_beats = static_cast<double>(block) * 128.0 / 2048.0;
      host.process(*plugin, io);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  std::thread editor([&] {
    for (int i = 0; !stop.load(); ++i) {
      shared.audition.swap(watched_clip(64 + static_cast<std::size_t>(i % 500)));
      shared.seek_request.store(i % 300);
      params->audition.value.store(i % 3 != 0);
      params->audition_loop.value.store(i % 2 == 0);
      shared.follow_transport.store(i % 7 == 0);
      if (i % 5 == 0) shared.audition.swap(nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  std::thread settings([&] {
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      params->buffer_length.value.store(i % 3);
      params->record_pause.value.store(i % 4 == 3);
      // Stand-in for a resize job that installs a ring of its own.
      auto home = shared.ring_home();
      auto current = home.load_ring();
      auto ring = std::shared_ptr<RingStorage>(
          new RingStorage(2, 4096 * (1 + i % 3), current->generation() + 1),
          [](const RingStorage* r) { watched_delete(r, rings_freed); });
      home.replace_ring(current.get(), std::move(ring));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });

  std::thread reader([&] {
    MarkerList list;
    while (!stop.load()) {
      sync_markers(list, *shared.markers);
      (void)shared.write_position.load();
      if (auto ring = shared.ring.load()) {
        (void)ring_range_minmax(*ring, RingLevel::Peaks64, 0, 4096, 0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  audio.join();
  editor.join();
  settings.join();
  reader.join();

  params.reset();
  plugin.reset();  // must return: every posted job finishes or is dropped
  EXPECT_EQ(freed_on_audio_thread.load(), 0);
  EXPECT_GT(clips_freed.load(), 10);
  EXPECT_GT(rings_freed.load(), 10);
}

}  // namespace
}  // namespace quorvane
