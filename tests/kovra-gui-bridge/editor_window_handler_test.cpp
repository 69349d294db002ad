// ctest-labels: unit tsan
// The editor window handler's frame logic with a fake clock, window and frame backend (no X, no
// GPU): size debounce and paint hold, resize negotiation with aspect ratio and limits, input
// translation, parameter polling, pacing, the device-loss rebuild, and with Dear ImGui itself the
// redraws of a focused text field.
#include "kovra-gui-bridge/src/editor_window_handler.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace kovra::gui {
namespace {

using namespace std::chrono_literals;

// Stands in for the handler's clock; time starts at 1000 s and only moves when Fixture::frame adds
// 15 ms, so every debounce, hold and deadline in these tests is counted in whole 15 ms frames.
struct FakeClock final : EditorClock {
  Instant t{std::chrono::seconds(1000)};
  Instant now() const override { return t; }
};

// Records each size and scale the handler pushes to the window, while scale() reports whatever the
// test put in factor, as a real window's changing scale would.
struct FakeWindow final : window::Window {
  double factor = 1.0;
  std::vector<EditorSize> resizes;
  std::vector<double> scales;
  window::NativeWindow native() const override { return {}; }
  double scale() const override { return factor; }
  void resize(double w, double h) override {
    // The point size is cut to whole points by the cast, so 1144.9 would be recorded as 1144.
    resizes.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  }
  void set_scale(double s) override { scales.push_back(s); }
};

// Shared record that the fake renderer, fake GUI and fixture all write into, so tests can inspect
// what the handler did without reaching into it.
struct Log {
  // The GUI is made on a helper thread while the renderer is made: both note their making here.
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  void note(std::string line) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(std::move(line));
  }
  // One entry per prepare call; the scale test expects exactly {1.5} for a window at 1.5.
  std::vector<float> prepared_at;  // the scales the GUI was prepared for
  int paints = 0;
  // Appended by both the backend's create_renderer and the renderer's resize, so back() is the
  // latest physical size however it was reached.
  std::vector<EditorSize> renderer_sizes;
  std::vector<FrameInput> inputs;
  // Returned as the renderer's last acquire time, which the handler uses to hold following frames
  // back.
  std::chrono::nanoseconds acquire{0};
  // This and the next three fields are copied into every PaintFrame or answer the fake GUI gives,
  // letting a test steer the handler's redraw decisions.
  std::optional<double> redraw_after;
  std::optional<double> check_after;
  bool wants_redraw = false;
  bool text_input = false;
  // Filled by Fixture::frame with the clock time of each frame that painted, not by the renderer.
  std::vector<Instant> painted_at;
  std::vector<std::size_t> painted_vertices;
  std::vector<std::size_t> painted_full_textures;
};

// Notes its creation and destruction in the log so the device-loss test can check that the old
// renderer is gone before the new one exists.
struct FakeRenderer final : FrameRenderer {
  explicit FakeRenderer(Log& into) : log(into) { log.note("create renderer"); }
  ~FakeRenderer() override { log.note("drop renderer"); }
  void resize(std::uint32_t w, std::uint32_t h) override { log.renderer_sizes.push_back({w, h}); }
  // Counts the paint, sums the vertices of all lists and counts full texture uploads, which in
  // these tests are atlas bakes.
  void paint(const PaintFrame& frame) override {
    ++log.paints;
    std::size_t vertices = 0;
    for (const PaintList& list : frame.lists) vertices += list.vertices.size();
    log.painted_vertices.push_back(vertices);
    log.painted_full_textures.push_back(
        static_cast<std::size_t>(std::count_if(frame.textures.set.begin(), frame.textures.set.end(),
                                               [](const TextureSet& set) { return set.full; })));
  }
  std::chrono::nanoseconds last_acquire() const override { return log.acquire; }
  Log& log;
};

// Records each pass's input and ignores the UI callback, so no EditorUi runs with this fake; its
// PaintFrame takes its redraw, check and text-input values from the log.
struct FakeGui final : FrameGui {
  explicit FakeGui(Log& into) : log(into) { log.note("create gui"); }
  Result<PaintFrame> run_pass(FrameInput input, const std::function<void(GuiContext&)>&) override {
    log.inputs.push_back(std::move(input));
    PaintFrame frame;
    frame.redraw_after = log.redraw_after;
    frame.check_after = log.check_after;
    frame.text_input = log.text_input;
    return frame;
  }
  bool wants_redraw() const override { return log.wants_redraw; }
  void prepare(float pixels_per_point) override {
    // A prepare that comes after any recorded pass fails the test: the fonts must be baked before
    // the first pass.
    EXPECT_TRUE(log.inputs.empty()) << "prepared after a pass";
    log.prepared_at.push_back(pixels_per_point);
  }
  Log& log;
};

// Builds the fake renderer and either the fake GUI or, with real_gui, Dear ImGui through
// imgui_frame_gui.
struct FakeBackend final : FrameBackend {
  explicit FakeBackend(Log& into) : log(into) {}
  std::unique_ptr<FrameRenderer> create_renderer(const window::NativeWindow&, std::uint32_t w,
                                                 std::uint32_t h,
                                                 std::shared_ptr<std::atomic<bool>>) override {
    // The requested size is logged even when creation fails, so the build test sees the physical
    // size either way.
    log.renderer_sizes.push_back({w, h});
    // A null renderer leaves the handler without one; see the test that skips frames and drops
    // input.
    if (fail) return nullptr;
    return std::make_unique<FakeRenderer>(log);
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                       std::span<const std::uint8_t> font) override {
    if (real_gui) return imgui_frame_gui(theme, font);
    return std::make_unique<FakeGui>(log);
  }
  Log& log;
  bool fail = false;
  bool real_gui = false;  // Dear ImGui instead of the stand-in
};

// The recorder editor's rules: 1040 x 600, 820 x 473 to 1920 x 1280, aspect 1040:600.
struct Fixture {
  // Declared first so it exists before the backend, which is built from a reference to it.
  Log log;
  FakeClock clock;
  FakeWindow window;
  // Shared with the handler, which keeps it to build a new renderer and GUI after a device loss.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(log);
  // The host's normalized parameter values by id; tests change them to stand for host automation.
  std::vector<double> param_values{0.25, 1.0};
  WindowHandlerInputs inputs;
  // Declared last, so it is destroyed first, while the window, clock, backend and log passed to
  // its constructor are still alive.
  std::unique_ptr<EditorWindowHandler> handler;

  explicit Fixture(double scale = 1.0, bool scale_fixed = false) {
    auto callbacks = std::make_shared<HostCallbacks>();
    // at() bounds the ids to the two values here; the lambda captures this, so the fixture must
    // outlive the callbacks.
    callbacks->get_normalized = [this](std::uint32_t id) { return param_values.at(id); };
    inputs.context.callbacks = callbacks;
    inputs.scale = scale;
    // Sizes are in points; the physical size is points times scale, e.g. 1040 x 600 at 1.5 is 1560
    // x 900.
    inputs.size = {1040, 600};
    inputs.min_size = {820, 473};
    inputs.max_size = {1920, 1280};
    inputs.aspect_ratio = EditorSize{1040, 600};
    inputs.ui = std::make_shared<PoisonMutex<std::unique_ptr<EditorUi>>>();
    // Starts at 0, and a packed size with a zero half is never applied, so the handler sees no
    // request until one is stored.
    inputs.size_cell = std::make_shared<std::atomic<std::uint64_t>>(0);
    inputs.scale_cell = std::make_shared<std::atomic<double>>(scale);
    inputs.device_lost = std::make_shared<std::atomic<bool>>(false);
    inputs.param_ids = {0, 1};
    // Starts equal to the values, so the first frames find no parameter change to redraw for.
    inputs.param_cache = param_values;
    inputs.scale_fixed = scale_fixed;
    // The window starts at the editor's scale, so the first resize events carry no scale change.
    window.factor = scale;
  }
  // Everything in inputs must be set before this; constructing the handler already creates the
  // renderer and prepares the GUI.
  EditorWindowHandler& build() {
    handler = std::make_unique<EditorWindowHandler>(inputs, window, backend, clock);
    return *handler;
  }
  // One frame 15 ms after the previous; true when it painted.
  bool frame() {
    // The clock moves before the frame runs, so painted_at holds the time at which the frame
    // painted.
    clock.t += 15ms;
    const int before = log.paints;
    handler->editor_on_frame(window);
    // A frame painted exactly when the renderer's paint count grew.
    if (log.paints == before) return false;
    log.painted_at.push_back(clock.t);
    return true;
  }
  void settle() {
    // 40 frames are 600 ms, past both the 250 ms size debounce and the 300 ms paint hold, so
    // nothing is left pending.
    for (int i = 0; i < 40; ++i) frame();
  }
  // Stores the size the way the host does, as a packed value in the shared cell.
  void request(std::uint32_t w, std::uint32_t h) { inputs.size_cell->store(pack_size(w, h)); }
  window::EventStatus send(const window::Event& e) { return handler->editor_on_event(window, e); }
};

// 1040 x 600 points at scale 1.5 is 1560 x 900 pixels; the second frame has no input, deadline or
// change, so it does not paint.
TEST(EditorWindowHandler, BuildsItsRendererAtThePhysicalSizeAndPaintsTheFirstFrame) {
  Fixture f(1.5);
  f.build();
  ASSERT_EQ(f.log.renderer_sizes.size(), 1u);
  EXPECT_EQ(f.log.renderer_sizes[0], (EditorSize{1560, 900}));
  EXPECT_TRUE(f.frame());
  EXPECT_FALSE(f.frame()) << "nothing changed, nothing painted";
}

// The fonts are baked while the renderer is made, not in the first pass: that pass carries the
// atlas to the renderer all the same, and does not bake it again.
TEST(EditorWindowHandler, TheGuiIsPreparedAtTheWindowScaleBeforeItsFirstPass) {
  // The fake GUI must be prepared once at the scale of 1.5 during build, before any pass.
  Fixture f(1.5);
  f.build();
  EXPECT_EQ(f.log.prepared_at, (std::vector<float>{1.5f}));

  // With Dear ImGui the first paint must carry exactly one full texture: the atlas baked during
  // prepare.
  Fixture real(1.5);
  real.backend->real_gui = true;
  real.build();
  ASSERT_TRUE(real.frame());
  ASSERT_FALSE(real.log.painted_full_textures.empty());
  EXPECT_EQ(real.log.painted_full_textures[0], 1u) << "the prepared atlas, once";
  real.log.wants_redraw = true;
  // A new scale through the cell must give the next paint a freshly baked atlas at that scale.
  real.inputs.scale_cell->store(2.0);
  ASSERT_TRUE(real.frame());
  EXPECT_EQ(real.log.painted_full_textures.back(), 1u) << "another scale bakes anew";
}

TEST(EditorWindowHandler, SizeIsAppliedWhenStableForOneFrameOrAfter250Ms) {
  {
    Fixture f;
    f.build();
    f.settle();
    // The first frame only notes the new request; the second finds it unchanged and applies it to
    // the window and the renderer.
    f.request(900, 520);
    f.frame();  // first seen
    EXPECT_EQ(f.handler->size(), (EditorSize{1040, 600}));
    f.frame();  // stable: applied
    EXPECT_EQ(f.handler->size(), (EditorSize{900, 520}));
    EXPECT_EQ(f.window.resizes, (std::vector<EditorSize>{{900, 520}}));
    EXPECT_EQ(f.log.renderer_sizes.back(), (EditorSize{900, 520}));
  }
  {
    Fixture f;
    f.build();
    f.settle();
    int frames = 0;
    // A new width every frame means the request is never stable, so only the time limit applies
    // it: frame 1 starts the wait, frame 18 is 17 x 15 = 255 ms later, the first frame at or past
    // 250 ms.
    for (std::uint32_t w = 900; f.handler->size().width == 1040 && frames < 100; ++w, ++frames) {
      f.request(w, 520);
      f.frame();
    }
    // 15 ms a frame: the debounce starts at the first frame and gives way at 255 ms.
    EXPECT_EQ(frames, 18);
  }
  {
    Fixture f;
    f.build();
    f.settle();
    // Neither half may be zero; the all-zero value is the empty cell, so none of these three
    // resizes the window.
    for (const std::uint64_t zero_half : {pack_size(0, 500), pack_size(800, 0), std::uint64_t{0}}) {
      f.inputs.size_cell->store(zero_half);
      f.settle();
    }
    EXPECT_TRUE(f.window.resizes.empty());
    EXPECT_EQ(f.handler->size(), (EditorSize{1040, 600}));
  }
}

TEST(EditorWindowHandler, PaintingPausesFor300MsAfterASizeChangeAndKeepsTheEvents) {
  Fixture f;
  f.build();
  f.settle();
  // After the size is applied, frames at 15 ms steps stay unpainted until the twentieth, 20 x 15 =
  // 300 ms later.
  f.request(900, 520);
  f.frame();
  f.frame();  // applied
  // Sent during the hold; it must still reach the first pass after it, not be lost.
  f.send(window::PointerMoved{{10, 20}, {}});
  int painted_at = -1;
  for (int i = 1; i <= 30 && painted_at < 0; ++i) {
    if (f.frame()) painted_at = i * 15;
  }
  EXPECT_EQ(painted_at, 300);
  ASSERT_FALSE(f.log.inputs.empty());
  EXPECT_EQ(f.log.inputs.back().events.size(), 1u);
  // The pass gets the new width in points.
  EXPECT_EQ(f.log.inputs.back().width, 900.0f);
}

TEST(EditorWindowHandler, WindowSizesAreFittedToTheLimitsAndTheAspectRatio) {
  struct Case {
    std::uint32_t pw, ph;
    double scale;
    EditorSize expected;
  };
  // Each window size is shrunk to the largest 1040:600 box inside it, rounded down, within the
  // limits: 1200 x 900 gives 1200 x 1200 x 600 / 1040 = 692.3, so 692; 5000 x 5000 is capped at
  // width 1920, giving 1107; 400 x 300 rises to 820 x 473; 2400 x 1200 at scale 2 is 1200 x 600
  // points, so 1040 x 600.
  const Case cases[] = {
      {1200, 600, 1.0, {1040, 600}},   {1200, 900, 1.0, {1200, 692}},
      {2400, 1200, 2.0, {1040, 600}},  {400, 300, 1.0, {820, 473}},
      {5000, 5000, 1.0, {1920, 1107}}, {1041, 601, 1.0, {1041, 600}},
  };
  for (const Case& c : cases) {
    Fixture f(c.scale);
    f.build();
    // The handler takes no part of the event itself; the fitted size in points ends up only in the
    // size cell.
    EXPECT_EQ(f.send(window::WindowResized{0, 0, c.pw, c.ph, c.scale}),
              window::EventStatus::Ignored);
    EXPECT_EQ(unpack_size(f.inputs.size_cell->load()), c.expected)
        << c.pw << " x " << c.ph << " at " << c.scale;
  }
}

TEST(EditorWindowHandler, AResizeEventOfThePendingSizeIsNotSentBackToTheWindow) {
  Fixture f;
  f.build();
  f.settle();
  // The fitted size equals what the window already has, so it is applied to the renderer and not
  // sent back to the window.
  f.send(window::WindowResized{0, 0, 1200, 692, 1.0});
  f.frame();
  f.frame();
  EXPECT_EQ(f.handler->size(), (EditorSize{1200, 692}));
  EXPECT_TRUE(f.window.resizes.empty());
  EXPECT_EQ(f.log.renderer_sizes.back(), (EditorSize{1200, 692}));
}

TEST(EditorWindowHandler, AWindowOutsideTheAspectRatioIsBroughtToTheFittedSize) {
  Fixture f(1.5);
  f.build();
  f.settle();
  // The host follows its window to 1200 x 600 points, too wide for the aspect ratio.
  f.request(1200, 600);
  f.frame();
  f.frame();
  // 1800 x 900 at 1.5 is 1200 x 600 points; height 600 fits 1040 x 600, which differs from the
  // window, so the window gets a second resize and the renderer goes to 1560 x 900.
  f.send(window::WindowResized{0, 0, 1800, 900, 1.5});
  f.frame();
  f.frame();
  EXPECT_EQ(f.handler->size(), (EditorSize{1040, 600}));
  EXPECT_EQ(f.window.resizes, (std::vector<EditorSize>{{1200, 600}, {1040, 600}}));
  EXPECT_EQ(f.log.renderer_sizes.back(), (EditorSize{1560, 900}));
}

TEST(EditorWindowHandler, WindowScaleIsTakenUnlessTheEditorScaleIsFixed) {
  {
    Fixture f;
    f.build();
    // The event's scale of 2.0 is taken into the cell; a scale of 0 after it is rejected and 2.0
    // stays.
    f.send(window::WindowResized{0, 0, 2080, 1200, 2.0});
    EXPECT_EQ(f.inputs.scale_cell->load(), 2.0);
    f.send(window::WindowResized{0, 0, 2080, 1200, 0.0});
    EXPECT_EQ(f.inputs.scale_cell->load(), 2.0) << "an invalid scale is not taken";
  }
  {
    Fixture f(1.0, /*scale_fixed=*/true);
    f.build();
    f.window.factor = 2.0;
    // With a fixed scale the event's 2.0 is refused: the cell keeps 1.0, the window is told 1.0
    // once, and no size is requested.
    f.send(window::WindowResized{0, 0, 2080, 1200, 2.0});
    EXPECT_EQ(f.inputs.scale_cell->load(), 1.0);
    EXPECT_EQ(f.window.scales, (std::vector<double>{1.0}));
    EXPECT_EQ(f.inputs.size_cell->load(), 0u);
  }
}

// The window leads the scale unless the editor's is fixed: a scale the window gave is not given
// back (a float's rounding of it would pin the window's scale), one the host sets for a fixed
// editor is.
TEST(EditorWindowHandler, OnlyAFixedEditorScaleIsGivenToTheWindow) {
  {
    Fixture f;
    f.build();
    f.settle();
    // 1144 x 660 at 1.1 is exactly 1040 x 600 points, so only the scale changes, and the window is
    // not told it back.
    f.window.factor = 1.1;
    f.send(window::WindowResized{0, 0, 1144, 660, 1.1});
    f.settle();
    EXPECT_EQ(f.handler->scale(), 1.1f);
    EXPECT_TRUE(f.window.scales.empty());
  }
  {
    Fixture f(1.0, /*scale_fixed=*/true);
    f.build();
    f.settle();
    // A fixed editor's new scale reaches the window, and the renderer grows to 1040 x 1.5 = 1560
    // by 600 x 1.5 = 900.
    f.inputs.scale_cell->store(1.5);  // as the host's editor_set_scale does
    f.settle();
    EXPECT_EQ(f.handler->scale(), 1.5f);
    EXPECT_EQ(f.window.scales, (std::vector<double>{1.5}));
    EXPECT_EQ(f.log.renderer_sizes.back(), (EditorSize{1560, 900}));
  }
}

TEST(EditorWindowHandler, KeysBecomeTextAndKeyEvents) {
  using window::Key;
  struct Case {
    window::KeyboardEvent key;
    std::vector<std::string> texts;
    std::optional<GuiKey> gui_key;
  };
  const window::Modifiers ctrl{false, true, false, false};
  // Text goes out only when it is printable and no ctrl is held: ctrl+A gives only the key,
  // Enter's empty text and Backspace's control character give none, and Space and the é key give
  // text but no key of their own.
  const Case cases[] = {
      {{true, Key::A, {}, "a", false}, {"a"}, GuiKey::A},
      {{true, Key::A, ctrl, "a", false}, {}, GuiKey::A},
      {{true, Key::Digit7, {}, "7", false}, {"7"}, GuiKey::Num7},
      {{true, Key::Space, {}, " ", false}, {" "}, std::nullopt},
      {{true, Key::Enter, {}, "", false}, {}, GuiKey::Enter},
      {{true, Key::Semicolon, {}, "é", false}, {"é"}, std::nullopt},
      {{false, Key::A, {}, "", false}, {}, GuiKey::A},
      {{true, Key::Backspace, {}, "\x7f", false}, {}, GuiKey::Backspace},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.build();
    // Every keyboard event here is captured, even a release that gives only a key event.
    EXPECT_EQ(f.send(c.key), window::EventStatus::Captured);
    std::vector<std::string> texts;
    std::optional<GuiKey> gui_key;
    for (const GuiEvent& e : f.handler->pending_events()) {
      if (auto* t = std::get_if<TextEvent>(&e)) texts.push_back(t->text);
      if (auto* k = std::get_if<KeyEvent>(&e)) {
        gui_key = k->key;
        EXPECT_EQ(k->pressed, c.key.pressed);
        // Ctrl is reported as the GUI's command modifier.
        EXPECT_EQ(k->modifiers.command, c.key.modifiers.ctrl);
      }
    }
    EXPECT_EQ(texts, c.texts) << c.key.text;
    EXPECT_EQ(gui_key, c.gui_key) << c.key.text;
  }
}

TEST(EditorWindowHandler, AKeyGoesUpAsTheKeyItWentDownAs) {
  // QWERTZ: the key at the Y position types "z". Its release carries no text.
  using window::Key;
  const window::Modifiers ctrl{false, true, false, false};
  Fixture f;
  f.build();
  // The key is named from its text, so the Y position typing "z" is Z; its release, with no text,
  // keeps the Z it went down as.
  f.send(window::KeyboardEvent{true, Key::Y, ctrl, "z", false});
  f.send(window::KeyboardEvent{false, Key::Y, ctrl, "", false});
  // A release with no press before it falls back to the key's own position, B.
  f.send(window::KeyboardEvent{false, Key::B, {}, "", false});  // never seen going down
  std::vector<std::pair<GuiKey, bool>> keys;
  for (const GuiEvent& e : f.handler->pending_events()) {
    if (auto* k = std::get_if<KeyEvent>(&e)) keys.emplace_back(k->key, k->pressed);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<GuiKey, bool>>{
                      {GuiKey::Z, true}, {GuiKey::Z, false}, {GuiKey::B, false}}));
}

TEST(EditorWindowHandler, PointerMovesCarryTheModifiersHeldDuringThem) {
  const window::Modifiers ctrl{false, true, false, false};
  Fixture f;
  f.build();
  f.send(window::PointerMoved{{10, 10}, {}});
  // Each move carries its own modifiers, and ctrl also sets command as for keys.
  f.send(window::PointerMoved{{20, 10}, ctrl});
  const auto& events = f.handler->pending_events();
  ASSERT_EQ(events.size(), 2u);
  const auto& plain = std::get<PointerMovedEvent>(events[0]);
  const auto& held = std::get<PointerMovedEvent>(events[1]);
  ASSERT_TRUE(plain.modifiers && held.modifiers);
  EXPECT_FALSE(plain.modifiers->ctrl);
  EXPECT_TRUE(held.modifiers->ctrl);
  EXPECT_TRUE(held.modifiers->command);
}

TEST(EditorWindowHandler, PointerWheelAndDragEvents) {
  Fixture f;
  f.build();
  f.send(window::PointerMoved{{12.5, 30}, {}});
  // The Other button and PointerEntered add no events, leaving four: the move, the right button,
  // and two wheels.
  f.send(window::ButtonPressed{window::MouseButton::Right, {}});
  f.send(window::ButtonPressed{window::MouseButton::Other, {}});
  f.send(window::WheelScrolled{window::WheelScrolled::Unit::Lines, 0, -1, {}});
  f.send(window::WheelScrolled{window::WheelScrolled::Unit::Pixels, 3, 7, {}});
  EXPECT_EQ(f.send(window::PointerEntered{}), window::EventStatus::Ignored);
  const auto& events = f.handler->pending_events();
  ASSERT_EQ(events.size(), 4u);
  const auto& button = std::get<PointerButtonEvent>(events[1]);
  // The right button becomes the secondary one and is placed at the last pointer position, 12.5.
  EXPECT_EQ(button.button, PointerButton::Secondary);
  EXPECT_EQ(button.x, 12.5f);
  // A scroll of one line is 20 pixels here; the pixel scroll passes through unchanged as 3 and 7.
  EXPECT_EQ(std::get<WheelEvent>(events[2]).dy, -20.0f);
  EXPECT_EQ(std::get<WheelEvent>(events[3]).dx, 3.0f);
  EXPECT_EQ(std::get<WheelEvent>(events[3]).dy, 7.0f);

  // A drag that enters is accepted and its files shown as hovered; a drop clears them and hands
  // its own files to the next pass.
  EXPECT_EQ(f.send(window::DragEntered{{1, 2}, {"/tmp/a.wav"}}), window::EventStatus::AcceptDrop);
  EXPECT_EQ(f.handler->hovered_files(), (std::vector<std::string>{"/tmp/a.wav"}));
  EXPECT_EQ(f.send(window::DragMoved{{1, 2}, {}}), window::EventStatus::Ignored);
  EXPECT_EQ(f.send(window::DragDropped{{5, 6}, {"/tmp/b.wav"}}), window::EventStatus::AcceptDrop);
  EXPECT_TRUE(f.handler->hovered_files().empty());
  EXPECT_TRUE(f.frame());
  EXPECT_EQ(f.log.inputs.back().dropped_files, (std::vector<std::string>{"/tmp/b.wav"}));
}

TEST(EditorWindowHandler, ParameterChangesAboveTheThresholdRedraw) {
  Fixture f;
  f.build();
  f.settle();
  // A change of 1e-11 is below the threshold; the total change of about 1.001e-9 after the next
  // step is above it, and once painted the cache holds the new value so the next frame stays
  // still.
  f.param_values[0] += 1e-11;
  EXPECT_FALSE(f.frame());
  f.param_values[0] += 1e-9;
  EXPECT_TRUE(f.frame());
  EXPECT_FALSE(f.frame());
}

TEST(EditorWindowHandler, RedrawDeadlinesAndGuiRequestsPaint) {
  Fixture f;
  // Every pass asks for another 100 ms later, so 20 frames of 15 ms, 300 ms, give three paints.
  f.log.redraw_after = 0.1;
  f.build();
  f.settle();  // painted every 100 ms meanwhile
  const int before = f.log.paints;
  for (int i = 0; i < 20; ++i) f.frame();  // 300 ms
  EXPECT_EQ(f.log.paints - before, 3);
  f.log.redraw_after = std::nullopt;
  f.settle();
  // With no deadline left, the GUI's own wish for a redraw is enough to paint.
  f.log.wants_redraw = true;
  EXPECT_TRUE(f.frame());
}

// A UI that answers the checks between frames as the test says.
struct CheckingUi final : EditorUi {
  void update(GuiContext&, const EditorContext&) override {}
  // Notes when it was asked; no value means something changed and a frame must paint, otherwise it
  // is the seconds until the next check.
  std::optional<double> recheck(const EditorContext&, double time) override {
    asked_at.push_back(time);
    if (changed) return std::nullopt;
    return again;
  }
  bool changed = false;
  double again = 0.033;
  std::vector<double> asked_at;
};

TEST(EditorWindowHandler, ChecksBetweenFramesPaintOnlyWhenTheUiSaysSomethingChanged) {
  Fixture f;
  auto owned = std::make_unique<CheckingUi>();
  CheckingUi& ui = *owned;
  *f.inputs.ui->lock() = std::move(owned);
  // Each pass asks for a check 33 ms later.
  f.log.check_after = 0.033;
  f.build();
  EXPECT_TRUE(f.frame());   // the first frame
  EXPECT_FALSE(f.frame());  // 15 ms: no check due yet
  EXPECT_FALSE(f.frame());
  // The fourth frame, 45 ms after the first, is the first past 33 ms; this check paints without
  // asking the UI, as asked_at stays empty.
  EXPECT_TRUE(f.frame()) << "the check after a frame that was asked for paints unasked";
  EXPECT_TRUE(ui.asked_at.empty());
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(f.frame()) << "nothing changed: " << i;
  // 20 frames are 300 ms, room for about nine checks at 33 ms.
  EXPECT_GE(ui.asked_at.size(), 5u) << "asked every 33 ms or so";
  ui.changed = true;
  int paints = 0;
  for (int i = 0; i < 3; ++i) paints += f.frame() ? 1 : 0;
  EXPECT_EQ(paints, 1) << "one frame for one change";
  ui.changed = false;
  // The UI now asks to be checked again only after a second, so 300 ms of frames brings one more
  // check.
  ui.again = 1.0;
  const std::size_t asked = ui.asked_at.size();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(f.frame());
  EXPECT_EQ(ui.asked_at.size(), asked + 1) << "the UI's own time until the next check is kept";
  f.send(window::PointerLeft{});
  EXPECT_TRUE(f.frame()) << "input paints as before";
}

TEST(EditorWindowHandler, TheFirstFrameIsPaintedWithoutTheResizeHold) {
  Fixture f;
  f.build();
  // Its first resize must not hold back the first frame.
  f.send(window::WindowResized{1040, 600, 1040, 600, 1.0});  // the window's first size
  EXPECT_TRUE(f.frame());
  f.send(window::WindowResized{1040, 600, 1100, 634, 1.0});
  f.send(window::PointerLeft{});
  EXPECT_FALSE(f.frame()) << "a later resize still holds painting back";
}

TEST(EditorWindowHandler, SlowPresentsHoldFramesBackByTheDecayingEstimate) {
  Fixture f;
  // Each paint reports 40 ms spent acquiring, so the next paint may come no sooner than 40 ms
  // after it.
  f.log.acquire = 40ms;
  f.build();
  EXPECT_TRUE(f.frame());
  ASSERT_TRUE(f.handler->pacing_instant());
  EXPECT_EQ(*f.handler->pacing_instant() - f.clock.t, 40ms);
  // Input wants a paint, but frames at 15 and 30 ms are held; the one at 45 ms paints.
  f.send(window::PointerLeft{});
  EXPECT_FALSE(f.frame()) << "held back for 40 ms";
  EXPECT_FALSE(f.frame());
  EXPECT_TRUE(f.frame());
  f.log.acquire = 1s;
  f.send(window::PointerLeft{});
  // Frames run until one paints, after which the held time is at most 250 ms however long the
  // acquire took.
  while (!f.frame()) {
  }
  EXPECT_EQ(*f.handler->pacing_instant() - f.clock.t, 250ms) << "capped at a quarter second";
}

TEST(EditorWindowHandler, DeviceLossDropsTheOldRendererBeforeCreatingTheNewOne) {
  Fixture f;
  f.build();
  f.settle();
  f.log.lines.clear();
  // The flag is set as a device loss would set it; the next frame rebuilds both the renderer and
  // the GUI, dropping the old renderer first.
  f.inputs.device_lost->store(true);
  EXPECT_FALSE(f.frame()) << "the rebuild frame paints nothing";
  EXPECT_EQ(f.log.lines,
            (std::vector<std::string>{"drop renderer", "create renderer", "create gui"}));
  EXPECT_TRUE(f.frame());
  f.log.lines.clear();
  // The fixture's flag is still true, yet nothing is rebuilt again: the new renderer was given
  // another flag.
  EXPECT_FALSE(f.frame()) << "the new flag is clear";
  EXPECT_TRUE(f.log.lines.empty());
}

TEST(EditorWindowHandler, WithoutARendererFramesAreSkippedAndTheirInputIsDropped) {
  Fixture f;
  // The renderer cannot be made, so the handler runs without one.
  f.backend->fail = true;
  f.build();
  EXPECT_FALSE(f.handler->has_renderer());
  // No pass will ever take what arrives, so it does not pile up: a long session of pointer
  // traffic and drops leaves nothing queued after each frame.
  std::size_t most_queued = 0;
  for (int i = 0; i < 1000; ++i) {
    f.send(window::PointerMoved{{static_cast<double>(i % 200), 5}, {}});
    f.send(window::ButtonPressed{window::MouseButton::Left, {}});
    f.send(window::ButtonReleased{window::MouseButton::Left, {}});
    f.send(window::WheelScrolled{window::WheelScrolled::Unit::Lines, 0, 1, {}});
    f.send(window::DragDropped{{1, 1}, {"/tmp/a.wav"}});
    f.frame();
    most_queued = std::max(most_queued, f.handler->pending_events().size());
    ASSERT_TRUE(f.handler->dropped_files().empty()) << "at frame " << i;
  }
  EXPECT_EQ(most_queued, 0u);
  EXPECT_EQ(f.log.paints, 0);
  EXPECT_TRUE(f.log.inputs.empty());
}

TEST(EditorWindowHandler, TellsAfterEachPassWhetherAFieldHasTheKeyboardFocus) {
  Fixture f;
  auto focused = std::make_shared<std::atomic<bool>>(false);
  f.inputs.text_input = focused;
  f.build();
  for (const bool field : {true, false, true}) {
    // The next pass reports this field state; input makes sure that pass paints, and the shared
    // flag must then match.
    f.log.text_input = field;
    f.send(window::PointerMoved{{1, 1}, {}});
    EXPECT_TRUE(f.frame());
    EXPECT_EQ(focused->load(), field);
  }
  // Destroying the handler clears the flag, even though the last pass left it true.
  f.handler.reset();
  EXPECT_FALSE(focused->load()) << "the fields of a closed window take no keys";
}

// A window with one text field at its top left.
struct OneFieldUi final : EditorUi {
  // A fixed, undecorated window at the origin, so a click at (30, 15) lands inside the field.
  void update(GuiContext&, const EditorContext&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##text", text, sizeof text);
    ImGui::End();
  }
  char text[32] = "a b";
};

// A window with a drop-down list at its top left and a dialog that opens on request.
struct ComboUi final : EditorUi {
  // The undecorated 300 x 300 window at the origin puts the 100-wide combo at its top left, where
  // a click at (40, 15) opens it.
  void update(GuiContext&, const EditorContext&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("combo", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetNextItemWidth(100);
    if (ImGui::BeginCombo("##choice", "one")) {
      ImGui::Selectable("one");
      ImGui::Selectable("two");
      ImGui::EndCombo();
    }
    // OpenPopup runs once per request: the flag is cleared in the same pass.
    if (open_dialog) ImGui::OpenPopup("dialog");
    open_dialog = false;
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoDecoration)) {
      ImGui::TextUnformatted("sure?");
      ImGui::EndPopup();
    }
    ImGui::End();
  }
  bool open_dialog = false;
};

// While a drop-down list is open, the keys are the editor's as while a field has the focus (the
// host leaves Space and the note keys alone), and Escape closes the list; a dialog stays.
TEST(EditorWindowHandler, AnOpenPopupTakesTheKeysAndEscapeClosesIt) {
  Fixture f;
  f.backend->real_gui = true;
  // The raw pointer is kept to set open_dialog later, while the UI slot owns the object.
  auto* ui = new ComboUi;
  f.inputs.ui->lock()->reset(ui);
  auto keys_taken = std::make_shared<std::atomic<bool>>(false);
  f.inputs.text_input = keys_taken;
  f.build();
  f.frame();
  // 60 frames, 900 ms, let the real GUI settle after each input.
  const auto settle = [&] {
    for (int i = 0; i < 60; ++i) f.frame();
  };
  const auto escape = [&] {
    f.send(window::KeyboardEvent{true, window::Key::Escape, {}, "", false});
    f.send(window::KeyboardEvent{false, window::Key::Escape, {}, "", false});
    settle();
  };
  f.send(window::PointerMoved{{40, 15}, {}});
  f.send(window::ButtonPressed{window::MouseButton::Left, {}});
  f.send(window::ButtonReleased{window::MouseButton::Left, {}});
  settle();
  EXPECT_TRUE(keys_taken->load()) << "the list is open";
  escape();
  EXPECT_FALSE(keys_taken->load()) << "Escape closed the list";
  escape();  // nothing open: nothing to close, nothing taken
  EXPECT_FALSE(keys_taken->load());

  ui->open_dialog = true;
  // The move brings a pass, in which the dialog is opened.
  f.send(window::PointerMoved{{200, 200}, {}});  // a pass comes with the next input
  settle();
  EXPECT_TRUE(keys_taken->load()) << "a dialog takes the keys too";
  escape();
  // Escape closes the list but leaves the modal dialog, so the keys stay taken.
  EXPECT_TRUE(keys_taken->load()) << "Escape leaves a dialog open";
}

TEST(EditorWindowHandler, AFocusedFieldIsRedrawnOnlyWhenItsCaretBlinks) {
  Fixture f;
  f.backend->real_gui = true;
  f.inputs.ui->lock()->reset(new OneFieldUi);
  auto focused = std::make_shared<std::atomic<bool>>(false);
  f.inputs.text_input = focused;
  f.build();
  f.frame();
  const Instant start = f.clock.t;
  // A click into the field gives it the focus.
  f.send(window::PointerMoved{{30, 15}, {}});
  f.send(window::ButtonPressed{window::MouseButton::Left, {}});
  f.send(window::ButtonReleased{window::MouseButton::Left, {}});
  // 400 frames of 15 ms are six seconds, time enough for the field to take the focus and blink.
  for (int i = 0; i < 400; ++i) f.frame();  // six seconds at 15 ms a frame
  ASSERT_TRUE(focused->load()) << "the field took the focus";

  // The caret is shown for 0.8 s of every 1.2 s: after the first second a repaint comes only
  // when it appears or disappears, each one drawing it the other way than the one before.
  std::vector<double> times;
  std::vector<std::size_t> vertices;
  for (std::size_t i = 0; i < f.log.painted_at.size(); ++i) {
    const double t = std::chrono::duration<double>(f.log.painted_at[i] - start).count();
    // The first 1.5 s hold the click's own paints and are left out.
    if (t < 1.5) continue;
    times.push_back(t);
    vertices.push_back(f.log.painted_vertices[i]);
  }
  ASSERT_GE(times.size(), 6u);
  // 4.5 s over a 1.2 s cycle with two caret changes each is 7.5 changes, so 7 or 8 paints.
  EXPECT_LE(times.size(), 8u) << "4.5 s hold 7 or 8 caret changes, not 300 frames";
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double gap = times[i] - times[i - 1];
    // A shown caret adds vertices, so a drop in vertices means the paint before had the caret,
    // after which the next change comes 0.8 s later.
    const bool was_shown = vertices[i - 1] > vertices[i];
    EXPECT_NE(vertices[i], vertices[i - 1]) << "paint " << i << " changes the caret";
    // Shown for 0.8 s, hidden for 0.4 s; a frame lands up to 15 ms after the change.
    EXPECT_NEAR(gap, was_shown ? 0.8 : 0.4, 0.02) << "paint " << i;
  }
}

}  // namespace
}  // namespace kovra::gui
