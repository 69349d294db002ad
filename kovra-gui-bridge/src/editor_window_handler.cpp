#include "kovra-gui-bridge/src/editor_window_handler.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <future>
#include <system_error>
#include <utility>

#include "kovra-gui-bridge/src/editor_scale.hpp"
#include "platform/numeric.hpp"
#include "platform/process/log.hpp"
#include "platform/window/modal_loop.hpp"

namespace kovra::gui {
namespace {

constexpr std::chrono::milliseconds kDebounceLimit{250};
constexpr std::chrono::milliseconds kPaintHold{300};
constexpr std::chrono::milliseconds kPacingFloor{8};
constexpr std::chrono::milliseconds kPacingCap{250};
constexpr double kLongestRedrawDelay = 3600.0;

template <typename Duration>
bool elapsed_at_least(Instant now, Instant since, Duration limit) {
  return now >= since && now - since >= limit;
}

class SteadyClock final : public EditorClock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::uint32_t physical_extent(std::uint32_t logical, double scale) {
  return std::max<std::uint32_t>(
      saturate_round<std::uint32_t>(static_cast<double>(logical) * scale), 1u);
}

const EditorClock& monotonic_clock() {
  static const SteadyClock clock;
  return clock;
}

EditorWindowHandler::EditorWindowHandler(WindowHandlerInputs inputs, window::Window& window,
                                         std::shared_ptr<FrameBackend> backend,
                                         const EditorClock& clock, FrameDriver driver,
                                         RenderThreadOptions thread_options)
    : in_(std::move(inputs)),
      backend_(std::move(backend)),
      clock_(clock),
      driver_(driver),
      thread_options_(thread_options) {
  width_ = in_.size.width;
  height_ = in_.size.height;
  scale_ = static_cast<float>(in_.scale);
  // The GUI is made and its fonts baked on a helper thread while the renderer opens here: both
  // take a good part of the time before the first image.
  auto make_gui = [this] {
    auto gui = backend_->create_gui(in_.theme, in_.font_data);
    if (gui) gui->prepare(scale_);
    return gui;
  };
  std::future<std::unique_ptr<FrameGui>> gui;
  try {
    gui = std::async(std::launch::async, make_gui);
  } catch (const std::system_error&) {
    gui = std::async(std::launch::deferred, make_gui);  // no thread to spare: made below
  }
  presenter_ = make_frame_presenter(window, in_.device_lost);
  gui_ = gui.get();
  start_time_ = clock_.now();
}

EditorWindowHandler::~EditorWindowHandler() {
  set_text_input(false);  // no field of a closed window takes keys
  // The renderer goes before the GUI context whose textures it holds.
  presenter_.reset();
  gui_.reset();
}

const RenderThreadHandle& EditorWindowHandler::render_thread() const {
  static const RenderThreadHandle none;
  const RenderThreadHandle* thread = presenter_->render_thread();
  return thread != nullptr ? *thread : none;
}

std::uint32_t EditorWindowHandler::physical(std::uint32_t logical) const {
  return physical_extent(std::max(logical, 1u), scale_);
}

void EditorWindowHandler::set_text_input(bool focused) {
  if (in_.text_input) in_.text_input->store(focused, std::memory_order_relaxed);
}

std::unique_ptr<FramePresenter> EditorWindowHandler::make_frame_presenter(
    window::Window& window, std::shared_ptr<std::atomic<bool>> device_lost) {
  return make_presenter(
      driver_, backend_,
      {window.native(), physical(width_), physical(height_), std::move(device_lost)},
      thread_options_);
}

void EditorWindowHandler::rebuild_after_device_loss(window::Window& window) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // A device may not be created while the lost one still exists.
  presenter_.reset();
  presenter_ = make_frame_presenter(window, flag);
  gui_ = backend_->create_gui(in_.theme, in_.font_data);
  in_.device_lost = std::move(flag);
  set_text_input(false);  // the new context has no focused field
  log_warning(kEditorLogTarget, "device-loss recovery rebuilt the renderer");
  needs_redraw_ = true;
}

void EditorWindowHandler::pacing_update(std::chrono::nanoseconds measured) {
  const float seconds = std::chrono::duration<float>(measured).count();
  paint_estimate_ = std::max(0.85f * paint_estimate_, seconds);
  const auto estimate = std::chrono::duration<float>(paint_estimate_);
  if (estimate < kPacingFloor) {
    pacing_until_.reset();
  } else {
    pacing_until_ =
        clock_.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::min<std::chrono::duration<float>>(estimate, kPacingCap));
  }
}

void EditorWindowHandler::editor_on_frame(window::Window& window) {
  if (presenter_->newly_ready()) needs_redraw_ = true;

  if (in_.device_lost && in_.device_lost->load(std::memory_order_acquire)) {
    rebuild_after_device_loss(window);
    return;
  }

  if (!window.shown()) {
    // Restoring the window draws it anew; what was typed or dropped meanwhile has no pass.
    drop_untaken_input();
    needs_redraw_ = true;
    return;
  }

  const Instant now = clock_.now();
  if (take_pending_size(window, now)) return;
  // Painting while a resize goes on would hold up the resize events on this thread.
  if (presenter_->blocks_window_thread() && size_changed_at_ &&
      !elapsed_at_least(now, *size_changed_at_, kPaintHold)) {
    return;
  }
  if (pacing_until_ && now < *pacing_until_) return;

  const Decision decision = decide(now);
  if (!decision.paint) return;

  if (!presenter_->can_paint()) {
    // No frame is built that cannot be painted, and the input it would take must not pile up.
    drop_untaken_input();
    needs_redraw_ = false;
    redraw_deadline_.reset();
    pacing_update(std::chrono::nanoseconds{0});
    return;
  }

  follow_scale(window);
  std::optional<PaintFrame> frame = run_gui_pass(now);
  const std::optional<double> redraw_after = frame ? frame->redraw_after : std::nullopt;
  const std::optional<double> check_after = frame ? frame->check_after : std::nullopt;
  if (frame) presenter_->present(std::move(*frame));
  painted_ = true;
  pacing_update(presenter_->last_acquire());
  after_pass(decision.asked, redraw_after, check_after);
}

bool EditorWindowHandler::take_pending_size(window::Window& window, Instant now) {
  const EditorSize wanted = unpack_size(in_.size_cell->load(std::memory_order_relaxed));
  const bool pending =
      wanted.width != 0 && wanted.height != 0 && !(wanted == EditorSize{width_, height_});
  if (!pending) {
    debounce_started_.reset();
    return false;
  }
  const bool stable = wanted == last_pending_;
  if (!stable) size_changed_at_ = now;
  last_pending_ = wanted;
  if (presenter_->blocks_window_thread()) {
    // Each size applied rebuilds the surface on this thread: a size still changing waits until
    // it holds for a frame, or 250 ms.
    bool ready = false;
    if (!debounce_started_) {
      debounce_started_ = now;
    } else {
      ready = elapsed_at_least(now, *debounce_started_, kDebounceLimit);
    }
    if (!stable && !ready) return true;
    debounce_started_.reset();
  }
  apply_size(window, wanted, now);
  return true;
}

void EditorWindowHandler::apply_size(window::Window& window, EditorSize wanted, Instant now) {
  const double cell_scale = in_.scale_cell->load(std::memory_order_relaxed);
  EditorSize physical_size;
  const EditorSize wanted_physical{physical_extent(wanted.width, cell_scale),
                                   physical_extent(wanted.height, cell_scale)};
  // A window whose size was fitted to the aspect ratio or the limits is brought to the fitted
  // size as well: the host centres a smaller editor window in its own, whereas an editor drawn
  // into a larger window would leave a blank strip at one side.
  if (window_physical_.width != 0 && window_physical_.height != 0 && window_logical_ == wanted &&
      window_physical_ == wanted_physical) {
    physical_size = window_physical_;  // the window already has this size
  } else {
    window.resize(wanted.width, wanted.height);
    physical_size = wanted_physical;
  }
  presenter_->resize(physical_size.width, physical_size.height);
  width_ = wanted.width;
  height_ = wanted.height;
  if (painted_) {
    size_changed_at_ = now;
  } else {
    size_changed_at_.reset();
  }
  needs_redraw_ = true;
}

void EditorWindowHandler::follow_scale(window::Window& window) {
  const float cell_scale = static_cast<float>(in_.scale_cell->load(std::memory_order_relaxed));
  if (cell_scale == scale_) return;
  scale_ = cell_scale;
  presenter_->resize(physical(width_), physical(height_));
  // Only an editor whose scale is fixed leads the window; otherwise the cell took the window's
  // own scale (given back, it would pin the window at a float's rounding of it).
  if (in_.scale_fixed && is_valid_scale(scale_) &&
      std::fabs(double{scale_} - window.scale()) >= DBL_EPSILON) {
    window.set_scale(scale_);
  }
}

void EditorWindowHandler::on_frame(window::Window& window) {
  if (in_frame_) {
    // The running frame would clear a redraw asked for now: it is asked for once it ends.
    tick_skipped_ = true;
    return;
  }
  if (window::modal_loop_running()) {
    needs_redraw_ = true;
    return;
  }
  in_frame_ = true;
  struct Leave {
    EditorWindowHandler& handler;
    ~Leave() {
      handler.in_frame_ = false;
      if (std::exchange(handler.tick_skipped_, false)) handler.needs_redraw_ = true;
    }
  } leave{*this};
  editor_on_frame(window);
}

void EditorWindowHandler::drop_untaken_input() {
  events_.clear();
  dropped_files_.clear();
}

EditorWindowHandler::Decision EditorWindowHandler::decide(Instant now) {
  bool param_changed = false;
  const std::size_t count = std::min(in_.param_ids.size(), in_.param_cache.size());
  for (std::size_t i = 0; i < count; ++i) {
    const double v = host_get_normalized(*in_.context.callbacks, in_.param_ids[i]);
    if (std::fabs(v - in_.param_cache[i]) > 1e-10) {
      in_.param_cache[i] = v;
      param_changed = true;
    }
  }

  const float cell_scale = static_cast<float>(in_.scale_cell->load(std::memory_order_relaxed));
  const bool deadline_passed = redraw_deadline_ && now >= *redraw_deadline_;
  Decision decision;
  decision.asked = needs_redraw_ || cell_scale != scale_ || !events_.empty() || param_changed ||
                   (gui_ && gui_->wants_redraw()) || deadline_passed;
  decision.paint = decision.asked;
  if (!decision.paint && check_deadline_ && now >= *check_deadline_) {
    // A frame driven by input or a request may have changed what the UI shows only in its own
    // state (an immediate-mode pass draws some panels before an action in a later one), so the
    // first check after it paints without asking.
    decision.paint = follow_up_ || ui_changed(now);
  }
  return decision;
}

std::optional<PaintFrame> EditorWindowHandler::run_gui_pass(Instant now) {
  FrameInput input;
  input.width = static_cast<float>(width_);
  input.height = static_cast<float>(height_);
  input.pixels_per_point = scale_;
  input.time = pass_time(now);
  input.events = std::exchange(events_, {});
  input.hovered_files = hovered_files_;
  input.dropped_files = std::exchange(dropped_files_, {});

  auto pass = gui_->run_pass(std::move(input), [this](GuiContext& gui) {
    auto ui = in_.ui->lock();
    if (*ui) (*ui)->update(gui, in_.context);
  });
  if (!pass) {
    if (!last_pass_failed_) {
      last_pass_failed_ = true;
      log_error(kEditorLogTarget, "the editor frame failed: " + pass.error());
    }
    return std::nullopt;
  }
  last_pass_failed_ = false;
  // An open popup takes the keys as a focused field does: Escape closes it, and Space or a
  // note key must not reach the host meanwhile.
  set_text_input(pass->text_input || pass->popup_open);
  return std::move(*pass);
}

void EditorWindowHandler::after_pass(bool asked, std::optional<double> redraw_after,
                                     std::optional<double> check_after) {
  needs_redraw_ = false;
  follow_up_ = asked;
  redraw_deadline_ = deadline_after(redraw_after);
  check_deadline_ = deadline_after(check_after);
}

double EditorWindowHandler::pass_time(Instant now) const {
  return now >= start_time_ ? std::chrono::duration<double>(now - start_time_).count() : 0.0;
}

std::optional<Instant> EditorWindowHandler::deadline_after(std::optional<double> seconds) const {
  if (!seconds || !(*seconds <= kLongestRedrawDelay)) return std::nullopt;
  return clock_.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::duration<double>(std::max(*seconds, 0.0)));
}

bool EditorWindowHandler::ui_changed(Instant now) {
  std::optional<double> again;
  {
    auto ui = in_.ui->lock();
    if (*ui) again = (*ui)->recheck(in_.context, pass_time(now));
  }
  if (!again) return true;
  check_deadline_ = deadline_after(again);
  return false;
}

}  // namespace kovra::gui
