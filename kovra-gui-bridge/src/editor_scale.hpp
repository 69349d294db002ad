// The editor scale (physical pixels per logical point): what counts as a valid scale, and the
// platform scale an editor opens with on Linux.
#pragma once

#include <optional>

namespace kovra::gui {

inline constexpr const char* kPlatformLogTarget = "kovra_gui::platform";

// Finite and greater than zero (subnormal values included).
bool is_valid_scale(double scale);

// The last valid scale factor an editor window of this process reported; none before the first.
std::optional<double> last_window_scale();
void set_last_window_scale(double scale);

// KOVRA_SCALE when it holds a valid number, else the last window scale, else 1.0.
double platform_scale();

// Logs that a bad scale value was ignored.
void warn_bad_scale(double value);

}  // namespace kovra::gui
