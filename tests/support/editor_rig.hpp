// What a test of the editor's frame works with: the recorder's parameters and shared state, a
// host that records the editor's calls, a headless GUI context and the editor's own state.
#pragma once

#include <memory>

#include "kovra-core/src/host_context.hpp"
#include "src/dsp/recorder.hpp"
#include "src/params.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane::testing {

struct EditorRig {
  std::shared_ptr<RecorderParams> params = params_new();
  RecorderShared& shared = *params->shared;
  RecordingHost host{params};
  kovra::EditorContext context = host.context();
  kovra::gui::testing::GuiHarness gui;
  EditorState state = open_editor_state(params);
};

}  // namespace quorvane::testing
