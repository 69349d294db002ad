#include "kovra-gui-bridge/src/editor_window_handler.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <future>
#include <system_error>
#include <utility>

#include "kovra-gui-bridge/src/editor_scale.hpp"
#include "platform/files/path_text.hpp"
#include "platform/numeric.hpp"
#include "platform/process/log.hpp"
#include "platform/text/unicode.hpp"
#include "platform/window/modal_loop.hpp"

namespace kovra::gui {
namespace {

constexpr std::chrono::milliseconds kDebounceLimit{250};
constexpr std::chrono::milliseconds kPaintHold{300};
constexpr std::chrono::milliseconds kPacingFloor{8};
constexpr std::chrono::milliseconds kPacingCap{250};
constexpr double kLongestRedrawDelay = 3600.0;
constexpr float kPointsPerLine = 20.0f;

std::uint32_t clamp_extent(std::uint32_t value, std::uint32_t lo, std::uint32_t hi) {
  return std::min(std::max(value, lo), hi);
}

bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

Modifiers gui_modifiers(const window::Modifiers& m) {
  return {m.alt, m.ctrl, m.shift, false, m.ctrl};
}

std::optional<PointerButton> gui_button(window::MouseButton button) {
  switch (button) {
    case window::MouseButton::Left:
      return PointerButton::Primary;
    case window::MouseButton::Right:
      return PointerButton::Secondary;
    case window::MouseButton::Middle:
      return PointerButton::Middle;
    case window::MouseButton::Back:
      return PointerButton::Extra1;
    case window::MouseButton::Forward:
      return PointerButton::Extra2;
    case window::MouseButton::Other:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& file : files) out.push_back(path_to_utf8(file));
  return out;
}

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

std::optional<GuiKey> key_from_char(const window::KeyboardEvent& event) {
  using window::Key;
  switch (event.key) {
    case Key::Enter:
    case Key::NumpadEnter:
      return GuiKey::Enter;
    case Key::Tab:
      return GuiKey::Tab;
    case Key::Backspace:
      return GuiKey::Backspace;
    case Key::Delete:
      return GuiKey::Delete;
    case Key::Escape:
      return GuiKey::Escape;
    case Key::ArrowDown:
      return GuiKey::ArrowDown;
    case Key::ArrowLeft:
      return GuiKey::ArrowLeft;
    case Key::ArrowRight:
      return GuiKey::ArrowRight;
    case Key::ArrowUp:
      return GuiKey::ArrowUp;
    case Key::Home:
      return GuiKey::Home;
    case Key::End:
      return GuiKey::End;
    case Key::PageUp:
      return GuiKey::PageUp;
    case Key::PageDown:
      return GuiKey::PageDown;
    default:
      break;
  }
  char c = 0;
  if (event.text.size() == 1) {
    c = event.text[0];
  } else if (event.text.empty()) {
    if (event.key >= Key::A && event.key <= Key::Z) {
      c = static_cast<char>('a' + (static_cast<int>(event.key) - static_cast<int>(Key::A)));
    } else if (event.key >= Key::Digit0 && event.key <= Key::Digit9) {
      c = static_cast<char>('0' + (static_cast<int>(event.key) - static_cast<int>(Key::Digit0)));
    }
  }
  if (c >= '0' && c <= '9') {
    return static_cast<GuiKey>(static_cast<int>(GuiKey::Num0) + (c - '0'));
  }
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<GuiKey>(static_cast<int>(GuiKey::A) + (c - 'A'));
  return std::nullopt;
}

EditorSize logical_size_for_window(std::uint32_t pw, std::uint32_t ph, double s, EditorSize min,
                                   EditorSize max, std::optional<EditorSize> aspect) {
  const float scale = static_cast<float>(s);
  std::uint32_t w = saturate_round<std::uint32_t>(static_cast<float>(pw) / scale);
  std::uint32_t h = saturate_round<std::uint32_t>(static_cast<float>(ph) / scale);
  w = clamp_extent(w, std::max(min.width, 1u), max.width);
  h = clamp_extent(h, std::max(min.height, 1u), max.height);
  if (aspect && aspect->width != 0 && aspect->height != 0) {
    const std::uint64_t a = aspect->width;
    const std::uint64_t b = aspect->height;
    const std::uint32_t fitted_h =
        std::max<std::uint32_t>(1, saturate_cast<std::uint32_t>(std::uint64_t{w} * b / a));
    if (fitted_h <= h) {
      h = clamp_extent(fitted_h, std::max(min.height, 1u), max.height);
    } else {
      const std::uint32_t fitted_w =
          std::max<std::uint32_t>(1, saturate_cast<std::uint32_t>(std::uint64_t{h} * a / b));
      w = clamp_extent(fitted_w, std::max(min.width, 1u), max.width);
    }
  }
  return {w, h};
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
  if (driver_ == FrameDriver::RenderThread) {
    render_thread_ = start_render_thread(window, in_.device_lost);
  } else {
    renderer_ = backend_->create_renderer(window.native(), physical(width_), physical(height_),
                                          in_.device_lost);
  }
  gui_ = gui.get();
  start_time_ = clock_.now();
}

EditorWindowHandler::~EditorWindowHandler() {
  set_text_input(false);  // no field of a closed window takes keys
  // The renderer goes before the GUI context whose textures it holds.
  render_thread_ = RenderThreadHandle();
  renderer_.reset();
  gui_.reset();
}

std::uint32_t EditorWindowHandler::physical(std::uint32_t logical) const {
  return physical_extent(std::max(logical, 1u), scale_);
}

void EditorWindowHandler::set_text_input(bool focused) {
  if (in_.text_input) in_.text_input->store(focused, std::memory_order_relaxed);
}

void EditorWindowHandler::take_modifiers(const window::Modifiers& modifiers) {
  modifiers_ = gui_modifiers(modifiers);
}

window::EventStatus EditorWindowHandler::editor_on_event(window::Window& window,
                                                         const window::Event& event) {
  using window::EventStatus;
  if (const auto* key = std::get_if<window::KeyboardEvent>(&event)) {
    take_modifiers(key->modifiers);
    if (key->pressed && !key->modifiers.ctrl) {
      for (std::size_t i = 0; i < key->text.size();) {
        const Utf8Char c = decode_utf8_at(key->text, i);
        if (c.valid && !is_control_character(c.code)) {
          events_.emplace_back(std::in_place_type<TextEvent>,
                               TextEvent{key->text.substr(i, c.length)});
        }
        i += c.length;
      }
    }
    // A key goes up as the key it went down as: the release carries no text, and by position
    // alone it would be another key on layouts other than QWERTY (Z and Y on QWERTZ).
    const auto physical = static_cast<std::size_t>(key->key);
    std::optional<GuiKey> gui_key = key_from_char(*key);
    if (physical < pressed_as_.size()) {
      if (key->pressed) {
        pressed_as_[physical] = gui_key;
      } else if (pressed_as_[physical]) {
        gui_key = pressed_as_[physical];
        pressed_as_[physical].reset();
      }
    }
    if (gui_key) {
      events_.emplace_back(std::in_place_type<KeyEvent>,
                           KeyEvent{*gui_key, key->pressed, key->repeat, modifiers_});
    }
    return EventStatus::Captured;
  }
  if (const auto* moved = std::get_if<window::PointerMoved>(&event)) {
    take_modifiers(moved->modifiers);
    pointer_x_ = static_cast<float>(moved->position.x);
    pointer_y_ = static_cast<float>(moved->position.y);
    events_.emplace_back(std::in_place_type<PointerMovedEvent>,
                         PointerMovedEvent{pointer_x_, pointer_y_, modifiers_});
    return EventStatus::Captured;
  }
  auto button_event = [&](window::MouseButton button, const window::Modifiers& mods, bool pressed) {
    take_modifiers(mods);
    if (auto which = gui_button(button)) {
      events_.emplace_back(std::in_place_type<PointerButtonEvent>,
                           PointerButtonEvent{pointer_x_, pointer_y_, *which, pressed, modifiers_});
    }
    return EventStatus::Captured;
  };
  if (const auto* press = std::get_if<window::ButtonPressed>(&event)) {
    return button_event(press->button, press->modifiers, true);
  }
  if (const auto* release = std::get_if<window::ButtonReleased>(&event)) {
    return button_event(release->button, release->modifiers, false);
  }
  if (const auto* wheel = std::get_if<window::WheelScrolled>(&event)) {
    take_modifiers(wheel->modifiers);
    const float factor = wheel->unit == window::WheelScrolled::Unit::Lines ? kPointsPerLine : 1.0f;
    events_.emplace_back(std::in_place_type<WheelEvent>,
                         WheelEvent{static_cast<float>(wheel->dx) * factor,
                                    static_cast<float>(wheel->dy) * factor, modifiers_});
    return EventStatus::Captured;
  }
  if (std::holds_alternative<window::PointerEntered>(event)) return EventStatus::Ignored;
  if (std::holds_alternative<window::PointerLeft>(event)) {
    events_.emplace_back(std::in_place_type<PointerGoneEvent>, PointerGoneEvent{});
    return EventStatus::Captured;
  }
  auto drag_position = [&](const window::Point& position) {
    pointer_x_ = static_cast<float>(position.x);
    pointer_y_ = static_cast<float>(position.y);
    events_.emplace_back(std::in_place_type<PointerMovedEvent>,
                         PointerMovedEvent{pointer_x_, pointer_y_, std::nullopt});
  };
  if (const auto* entered = std::get_if<window::DragEntered>(&event)) {
    drag_position(entered->position);
    hovered_files_ = path_texts(entered->files);
    return hovered_files_.empty() ? EventStatus::Ignored : EventStatus::AcceptDrop;
  }
  if (const auto* moved = std::get_if<window::DragMoved>(&event)) {
    drag_position(moved->position);
    hovered_files_ = path_texts(moved->files);
    return hovered_files_.empty() ? EventStatus::Ignored : EventStatus::AcceptDrop;
  }
  if (std::holds_alternative<window::DragLeft>(event)) {
    hovered_files_.clear();
    events_.emplace_back(std::in_place_type<PointerGoneEvent>, PointerGoneEvent{});
    return EventStatus::Captured;
  }
  if (const auto* dropped = std::get_if<window::DragDropped>(&event)) {
    drag_position(dropped->position);
    hovered_files_.clear();
    dropped_files_ = path_texts(dropped->files);
    return dropped_files_.empty() ? EventStatus::Ignored : EventStatus::AcceptDrop;
  }
  if (const auto* resized = std::get_if<window::WindowResized>(&event)) {
    return on_resized(window, *resized);
  }
  return EventStatus::Ignored;
}

window::EventStatus EditorWindowHandler::on_resized(window::Window& window,
                                                    const window::WindowResized& resized) {
  const double s = resized.scale;
  const double cell_scale = in_.scale_cell->load(std::memory_order_relaxed);
  if (in_.scale_fixed &&
      std::fabs(static_cast<float>(cell_scale) - static_cast<float>(s)) > 0.001f) {
    // The window drifted from the editor's scale: bring it back.
    if (is_valid_scale(cell_scale) && std::fabs(cell_scale - window.scale()) >= DBL_EPSILON) {
      window.set_scale(cell_scale);
    }
    return window::EventStatus::Ignored;
  }
  const EditorSize physical_size{resized.physical_width, resized.physical_height};
  // The window's first size is no resize: its first frame is painted at once.
  if (!(physical_size == window_physical_) && painted_) size_changed_at_ = clock_.now();
  window_physical_ = physical_size;
  if (is_valid_scale(s)) set_last_window_scale(s);
  const EditorSize logical = logical_size_for_window(physical_size.width, physical_size.height, s,
                                                     in_.min_size, in_.max_size, in_.aspect_ratio);
  if (!in_.scale_fixed) {
    if (is_valid_scale(s)) {
      in_.scale_cell->store(s, std::memory_order_relaxed);
    } else {
      warn_bad_scale(s);
    }
  }
  window_logical_ = logical;
  in_.size_cell->store(pack_size(logical.width, logical.height), std::memory_order_relaxed);
  return window::EventStatus::Ignored;
}

void EditorWindowHandler::rebuild_after_device_loss(window::Window& window) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // A device may not be created while the lost one still exists.
  if (driver_ == FrameDriver::RenderThread) {
    render_thread_ = RenderThreadHandle();
    render_thread_ = start_render_thread(window, flag);
  } else {
    renderer_.reset();
    renderer_ =
        backend_->create_renderer(window.native(), physical(width_), physical(height_), flag);
  }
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
  if (in_.device_lost && in_.device_lost->load(std::memory_order_relaxed)) {
    rebuild_after_device_loss(window);
    return;
  }

  const Instant now = clock_.now();
  const EditorSize wanted = unpack_size(in_.size_cell->load(std::memory_order_relaxed));
  const bool pending =
      wanted.width != 0 && wanted.height != 0 && !(wanted == EditorSize{width_, height_});
  if (pending) {
    const bool stable = wanted == last_pending_;
    if (!stable) size_changed_at_ = now;
    last_pending_ = wanted;
    bool ready = false;
    if (!debounce_started_) {
      debounce_started_ = now;
    } else {
      ready = elapsed_at_least(now, *debounce_started_, kDebounceLimit);
    }
    if (!stable && !ready) return;
    debounce_started_.reset();
    const double cell_scale = in_.scale_cell->load(std::memory_order_relaxed);
    EditorSize physical_size;
    const EditorSize wanted_physical{physical_extent(wanted.width, cell_scale),
                                     physical_extent(wanted.height, cell_scale)};
    // A window whose size was fitted to the aspect ratio or the limits is brought to the fitted
    // size as well: the host centres a smaller editor window in its own, whereas an editor
    // drawn into a larger window would leave a blank strip at one side.
    if (window_physical_.width != 0 && window_physical_.height != 0 && window_logical_ == wanted &&
        window_physical_ == wanted_physical) {
      physical_size = window_physical_;  // the window already has this size
    } else {
      window.resize(wanted.width, wanted.height);
      physical_size = wanted_physical;
    }
    if (renderer_ && physical_size.width != 0 && physical_size.height != 0) {
      renderer_->resize(physical_size.width, physical_size.height);
    }
    width_ = wanted.width;
    height_ = wanted.height;
    if (painted_) {
      size_changed_at_ = now;
    } else {
      size_changed_at_.reset();
    }
    needs_redraw_ = true;
    return;
  }
  debounce_started_.reset();
  if (size_changed_at_ && !elapsed_at_least(now, *size_changed_at_, kPaintHold)) return;

  if (pacing_until_ && now < *pacing_until_) return;

  const Decision decision = decide(now);
  if (!decision.paint) return;

  if (!renderer_) {
    // Nothing retries a renderer that could not be made, so no pass will ever take this input.
    drop_untaken_input();
    needs_redraw_ = false;
    pacing_update(std::chrono::nanoseconds{0});
    return;
  }

  const float cell_scale = static_cast<float>(in_.scale_cell->load(std::memory_order_relaxed));
  if (cell_scale != scale_) {
    scale_ = cell_scale;
    renderer_->resize(physical(width_), physical(height_));
    if (is_valid_scale(scale_) && std::fabs(double{scale_} - window.scale()) >= DBL_EPSILON) {
      window.set_scale(scale_);
    }
  }

  const std::optional<PaintFrame> frame = run_gui_pass(now);
  if (frame) renderer_->paint(*frame);
  painted_ = true;
  pacing_update(renderer_->last_acquire());
  after_pass(decision.asked, frame);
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
  if (driver_ == FrameDriver::RenderThread) {
    editor_on_frame_windows(window);
  } else {
    editor_on_frame(window);
  }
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

void EditorWindowHandler::after_pass(bool asked, const std::optional<PaintFrame>& frame) {
  needs_redraw_ = false;
  follow_up_ = asked;
  redraw_deadline_ = deadline_after(frame ? frame->redraw_after : std::nullopt);
  check_deadline_ = deadline_after(frame ? frame->check_after : std::nullopt);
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
