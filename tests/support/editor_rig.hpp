// What a test of the editor's frame works with: the recorder's parameters and shared state, a
// host that records the editor's calls, a headless GUI context and the editor's own state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "kovra-core/src/host_context.hpp"
#include "src/dsp/recorder.hpp"
#include "src/params.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane::testing {

// A tone at half the sample rate recorded into the current ring over [from, to) and published as
// recorded: its peaks are `level` in one second of three and a hair more in the others (far less
// than a pixel of a waveform shows).
inline void record_half_rate_tone(RecorderShared& shared, std::uint64_t from, std::uint64_t to,
                                  float level) {
  auto ring = shared.ring.load();
  for (std::uint64_t p = from; p < to; ++p) {
    const float peak = level + 1e-5f * static_cast<float>(p / 48000 % 3);
    for (std::uint64_t c = 0; c < ring->channels(); ++c) {
      ring->store_sample(c, p, p % 2 == 0 ? peak : -peak);
    }
  }
  ring_rebuild_peaks(*ring, from, to);
  shared.write_position.store(to);
}

struct EditorRig {
  std::shared_ptr<RecorderParams> params = params_new();
  RecorderShared& shared = *params->shared;
  RecordingHost host{params};
  kovra::EditorContext context = host.context();
  kovra::gui::testing::GuiHarness gui;
  EditorState state = open_editor_state(params);

  // The editor's long work goes to the task pool from now on, as under the standalone host.
  void use_editor_jobs() {
    host.enable_editor_jobs();
    context = host.context();
  }
  // Draws frames until no job runs (the result of one that ran is applied), and one more: what
  // a result first shows may need another frame (new glyphs are baked for the next one).
  void finish_editor_job(const std::function<void()>& ui) {
    ASSERT_TRUE(kovra::test::eventually([&] {
      if (state.job) gui.frame(ui);
      return state.job == nullptr;
    })) << state.status;
    gui.frame(ui);
  }
};

}  // namespace quorvane::testing
