// Stands in for the Win32 window shell until it lands: no window opens, and the reason is said.
// The shell's own file (platform/window/win32_*) replaces this one.
#include <cmath>
#include <cstdlib>

#include "platform/number_text.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {
namespace {

constexpr const char* kNoShell = "no window system in this Windows build yet";

}  // namespace

std::optional<double> kovra_scale_env() {
  const char* text = std::getenv("KOVRA_SCALE");
  if (text == nullptr) return std::nullopt;
  auto value = parse_f64_text(text);
  if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
  return *value;
}

double system_scale(void*) {
  return kovra_scale_env().value_or(1.0);
}

std::optional<std::string> window_system_unavailable() {
  return std::string(kNoShell);
}

Status open_window(const WindowOptions&, HandlerBuilder) {
  return Error{kNoShell};
}

Result<std::unique_ptr<ChildWindow>> open_child_window(std::uint64_t, const WindowOptions&,
                                                       HandlerBuilder) {
  return Error{kNoShell};
}

}  // namespace kovra::window
