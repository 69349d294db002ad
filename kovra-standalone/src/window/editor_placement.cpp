#include "kovra-standalone/src/window/window_rules.hpp"

#include <algorithm>
#include <limits>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

constexpr std::int64_t kHintLimit = 2147483647;

std::int32_t capped(std::uint32_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, kHintLimit));
}

}  // namespace

std::optional<std::uint8_t> computer_key_base_note(window::Key key) {
  using window::Key;
  switch (key) {
    case Key::A:
      return 48;
    case Key::W:
      return 49;
    case Key::S:
      return 50;
    case Key::E:
      return 51;
    case Key::D:
      return 52;
    case Key::F:
      return 53;
    case Key::T:
      return 54;
    case Key::G:
      return 55;
    case Key::Y:
      return 56;
    case Key::H:
      return 57;
    case Key::U:
      return 58;
    case Key::J:
      return 59;
    case Key::K:
      return 60;
    case Key::O:
      return 61;
    case Key::L:
      return 62;
    case Key::P:
      return 63;
    case Key::Semicolon:
      return 64;
    default:
      return std::nullopt;
  }
}

std::uint8_t computer_key_note(std::uint8_t base, std::int8_t octave) {
  return static_cast<std::uint8_t>(base + 12 * octave);
}

std::uint32_t hint_pixels(std::uint32_t logical, double s) {
  if (logical == kNoSizeLimit) return 0;
  return saturate_round<std::uint32_t>(static_cast<double>(logical) * s);
}

window::X11SizeHints editor_size_hints(EditorSize min, EditorSize max,
                                       std::optional<EditorSize> step,
                                       std::optional<EditorSize> aspect, double s) {
  using Hints = window::X11SizeHints;
  Hints hints;
  hints.min_width = std::max(capped(hint_pixels(min.width, s)), 1);
  hints.min_height = std::max(capped(hint_pixels(min.height, s)), 1);
  const std::uint32_t max_w = hint_pixels(max.width, s);
  const std::uint32_t max_h = hint_pixels(max.height, s);
  hints.max_width = max_w == 0 ? static_cast<std::int32_t>(kHintLimit) : capped(max_w);
  hints.max_height = max_h == 0 ? static_cast<std::int32_t>(kHintLimit) : capped(max_h);
  hints.flags = Hints::kMinSize | Hints::kMaxSize;
  const std::uint32_t step_w = step ? hint_pixels(step->width, s) : 0;
  const std::uint32_t step_h = step ? hint_pixels(step->height, s) : 0;
  if (step_w != 0 && step_h != 0) {
    hints.width_inc = capped(step_w);
    hints.height_inc = capped(step_h);
    hints.base_width = hints.min_width;
    hints.base_height = hints.min_height;
    hints.flags |= Hints::kResizeInc | Hints::kBaseSize;
  }
  if (aspect && aspect->width != 0 && aspect->height != 0) {
    hints.aspect_width = capped(aspect->width);
    hints.aspect_height = capped(aspect->height);
    hints.flags |= Hints::kAspect;
  }
  return hints;
}

Offset centred_offset(std::uint32_t outer_width, std::uint32_t outer_height,
                      std::uint32_t inner_width, std::uint32_t inner_height) {
  auto centre = [](std::uint32_t outer, std::uint32_t inner) {
    const std::int64_t d = (static_cast<std::int64_t>(outer) - inner) / 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 0, kHintLimit));
  };
  return {centre(outer_width, inner_width), centre(outer_height, inner_height)};
}

std::string window_title(std::string_view plugin_name, CaptureSource source) {
  std::string title(plugin_name);
  if (source == CaptureSource::DeviceInput) title += " — Mic / Audio Input";
  if (source == CaptureSource::DesktopOutput) title += " — Desktop Audio";
  return title;
}

bool CentringSchedule::due(Instant now) {
  if (!started_) {
    started_ = true;
    size_changed(now);
  }
  if (now >= follow_until_ && now < next_quiet_check_) return false;
  next_quiet_check_ = now + kQuietInterval;
  return true;
}

}  // namespace kovra::standalone
