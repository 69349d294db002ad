// BridgeEditor without a window system: its size and scale cells, what it hands the window it
// opens, the UI calls around opening and closing, the host operation table and the offline
// host context.
#include "kovra-gui-bridge/src/bridge_editor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "kovra-gui-bridge/src/offline_context.hpp"
#include "src/params.hpp"
#include "tests/support/scoped_env.hpp"

namespace kovra::gui {
namespace {

struct UiLog {
  int opens = 0;
  int closes = 0;
  int notifies = 0;
};

// Counts the UI calls the editor makes around opening, closing and host notifications.
struct CountingUi final : EditorUi {
  explicit CountingUi(UiLog& into) : log(into) {}
  void on_open(const EditorContext&) override { ++log.opens; }
  void on_close(const EditorContext&) override { ++log.closes; }
  void update(GuiContext&, const EditorContext&) override {}
  void on_host_notify(const EditorContext&) override { ++log.notifies; }
  UiLog& log;
};

// Counts close() calls on the window the editor opened.
struct FakeChild final : window::ChildWindow {
  explicit FakeChild(int& counter) : closes(counter) {}
  void close() override { ++closes; }
  int& closes;
};

struct Opened {
  std::uint64_t parent = 0;
  window::WindowOptions options;
  std::optional<WindowHandlerInputs> inputs;
  int window_closes = 0;
};

// ui and opened are declared before editor, so the references and the this capture handed to
// editor's opener point to members that already exist.
struct Fixture {
  UiLog ui;
  Opened opened;
  std::shared_ptr<quorvane::RecorderParams> params = std::make_shared<quorvane::RecorderParams>();
  // Opened at 1040 × 600. The opener records what the editor hands it and returns a FakeChild
  // instead of a real window.
  BridgeEditor editor{
      params, 1040, 600, std::make_unique<CountingUi>(ui),
      [this](std::uint64_t parent, const window::WindowOptions& options,
             WindowHandlerInputs inputs) -> Result<std::unique_ptr<window::ChildWindow>> {
        opened.parent = parent;
        opened.options = options;
        opened.inputs = std::move(inputs);
        return std::unique_ptr<window::ChildWindow>(
            std::make_unique<FakeChild>(opened.window_closes));
      }};
  EditorContext context() {
    auto callbacks = std::make_shared<HostCallbacks>();
    // Gives id × 0.25, so the cache for ids 0–3 reads 0, 0.25, 0.5 and 0.75.
    callbacks->get_normalized = [](std::uint32_t id) { return id * 0.25; };
    return EditorContext{callbacks, nullptr, nullptr};
  }
};

TEST(BridgeEditor, SizeNeedsBothDimensions) {
  Fixture f;
  // A zero dimension is refused, and the size stays 1040 × 600.
  EXPECT_FALSE(f.editor.editor_set_size(0, 500));
  EXPECT_EQ(f.editor.editor_size(), (EditorSize{1040, 600}));
  EXPECT_EQ(f.editor.size_cell()->load(), pack_size(1040, 600));
  EXPECT_TRUE(f.editor.editor_set_size(800, 500));
  // The width goes in the high 32 bits and the height in the low 32: 800 << 32 plus 500.
  EXPECT_EQ(f.editor.size_cell()->load(), (std::uint64_t{800} << 32) + 500);
}

TEST(BridgeEditor, BadScalesNeverReachTheScaleCell) {
  Fixture f;
  f.editor.editor_set_scale(1.5);
  // NaN, zero, negative and infinite scales are refused; the smallest positive denormal is
  // accepted.
  for (const double bad : {std::nan(""), 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    f.editor.editor_set_scale(bad);
    EXPECT_EQ(f.editor.scale_cell()->load(), 1.5);
  }
  f.editor.editor_set_scale(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(f.editor.scale_cell()->load(), std::numeric_limits<double>::denorm_min());
}

TEST(BridgeEditor, OpeningSettlesTheScale) {
  struct Case {
    const char* env;
    bool platform;
    bool set_before;
    double expected;
    bool fixed;
  };
  // An env value of "2" is used when platform scaling is on; the unparsable "abc" falls back to
  // 1.0; with platform scaling off the scale is 1.0 and fixed; a scale set earlier wins and is
  // fixed.
  const Case cases[] = {
      {"2", true, false, 2.0, false},
      {"abc", true, false, 1.0, false},
      {"2", false, false, 1.0, true},
      {nullptr, false, true, 1.75, true},
  };
  for (const Case& c : cases) {
    quorvane::testing::set_environment("KOVRA_SCALE",
                                       c.env ? std::optional<std::string>(c.env) : std::nullopt);
    Fixture f;
    // Stored first so that any case leaving the cell untouched would show 3.0.
    f.editor.scale_cell()->store(3.0);
    if (c.set_before) f.editor.editor_set_scale(1.75);
    f.editor.use_platform_scale(c.platform);
    f.editor.open_editor_window({77}, f.context());
    EXPECT_EQ(f.editor.scale_cell()->load(), c.expected) << (c.env ? c.env : "-");
    ASSERT_TRUE(f.opened.inputs);
    EXPECT_EQ(f.opened.inputs->scale_fixed, c.fixed);
    EXPECT_EQ(f.opened.options.scale.has_value(), c.fixed) << "system scale policy otherwise";
  }
  // Cleared so the variable does not reach other tests.
  quorvane::testing::set_environment("KOVRA_SCALE", std::nullopt);
}

TEST(BridgeEditor, OpeningHandsTheWindowItsInputsAndClosingRunsOnce) {
  Fixture f;
  f.editor.resizable = true;
  f.editor.min_size = {820, 473};
  f.editor.max_size = {1920, 1280};
  // Closing an editor that was never opened does nothing.
  f.editor.close_editor();  // never opened: nothing happens
  EXPECT_EQ(f.ui.closes, 0);

  f.editor.open_editor_window({77}, f.context());
  EXPECT_EQ(f.ui.opens, 1);
  EXPECT_EQ(f.opened.parent, 77u);
  EXPECT_EQ(f.opened.options.title, kEditorWindowTitle);
  EXPECT_EQ(f.opened.options.width, 1040.0);
  const WindowHandlerInputs& in = *f.opened.inputs;
  EXPECT_EQ(in.min_size, (EditorSize{820, 473}));
  EXPECT_EQ(in.max_size, (EditorSize{1920, 1280}));
  EXPECT_EQ(in.size_cell->load(), 0u) << "opening resets the size cell";
  EXPECT_EQ(in.param_ids, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(in.param_cache, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
  // The window gets the editor's own parameters in place of the host context's.
  EXPECT_EQ(in.context.params, f.params) << "the editor's own parameters replace the host's";

  f.editor.notify_editor_ui();
  EXPECT_EQ(f.ui.notifies, 1);
  f.editor.close_editor();
  // A second close does nothing.
  f.editor.close_editor();
  EXPECT_EQ(f.ui.closes, 1);
  EXPECT_EQ(f.opened.window_closes, 1);
  f.editor.notify_editor_ui();
  EXPECT_EQ(f.ui.notifies, 1) << "no context while closed";
}

TEST(BridgeEditor, TheHostHearsWhetherAFieldOfTheWindowHasTheFocus) {
  Fixture f;
  EXPECT_FALSE(f.editor.editor_wants_text_input());
  f.editor.open_editor_window({1}, f.context());
  ASSERT_TRUE(f.opened.inputs->text_input);
  // The flag is shared with the window, so its write is seen by the editor.
  f.opened.inputs->text_input->store(true);  // as the window's pass reports a focused field
  EXPECT_TRUE(f.editor.editor_wants_text_input());
  f.editor.close_editor();
  EXPECT_FALSE(f.editor.editor_wants_text_input()) << "a closed editor types nothing";
}

TEST(BridgeEditor, AFixedSizeEditorGivesItsWindowEqualLimits) {
  Fixture f;
  f.editor.min_size = {820, 473};
  f.editor.open_editor_window({1}, f.context());
  // resizable is left false here, so both limits equal the current size and min_size is ignored.
  EXPECT_EQ(f.opened.inputs->min_size, (EditorSize{1040, 600}));
  EXPECT_EQ(f.opened.inputs->max_size, (EditorSize{1040, 600}));
}

TEST(HostOperations, FormatValueIntoReplacesTheBuffer) {
  HostCallbacks host;
  // Any other id formats as an empty string, which must still clear the buffer.
  host.format_value = [](std::uint32_t id) { return id == 1 ? std::string("On") : std::string(); };
  std::string buffer = "previous text";
  host_format_value_into(host, 1, buffer);
  EXPECT_EQ(buffer, "On");
  host_format_value_into(host, 9, buffer);
  EXPECT_EQ(buffer, "");
}

TEST(OfflineHostContext, ReadsParametersAndStandsStill) {
  auto params = std::make_shared<quorvane::RecorderParams>();
  const EditorContext context = offline_host_context(params);
  const HostCallbacks& host = *context.callbacks;
  // The unknown id 99 formats as "0.00", reads 0.5 normalized and 0.0 plain.
  EXPECT_EQ(host_format_value(host, 99), "0.00");
  EXPECT_EQ(host_format_value(host, quorvane::kBufferLengthId), "2 min");
  EXPECT_EQ(host_get_normalized(host, 99), 0.5);
  EXPECT_EQ(host_get_plain(host, 99), 0.0);
  EXPECT_EQ(host_get_normalized(host, quorvane::kBufferLengthId), 0.25);
  // This context refuses resize requests.
  EXPECT_FALSE(host_request_resize(host, 800, 600));
  EXPECT_EQ(host_meter_value(host, 0x1000000), 0.0f);
  const TransportInfo t = host_transport(host);
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.position_samples, 96000);
  EXPECT_EQ(t.position_beats, 4.0);
  EXPECT_EQ(t.position_seconds, 0.0);
  EXPECT_TRUE(t.playing);
  EXPECT_EQ(t.time_sig_numerator, 4);
}

}  // namespace
}  // namespace kovra::gui
