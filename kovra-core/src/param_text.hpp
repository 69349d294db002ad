// Texts of parameter values: the on/off and choice formats and their parsers, which accept any
// ASCII case (callers strip surrounding white space first).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra {

// "On" when plain > 0.5, else "Off" (also for NaN).
std::string format_bool(double plain);
// "1", "on", "true" -> 1.0; "0", "off", "false" -> 0.0 (any ASCII case, no trimming here);
// anything else -> none.
std::optional<double> parse_bool_text(std::string_view text);

// The choice text of plain rounded half away from zero; an index outside the list (or NaN,
// which counts as index 0) gives the first text. `choices` must not be empty.
std::string format_choice(std::span<const std::string_view> choices, double plain);
// Index of the choice equal to `text` regardless of ASCII case (no trimming here), or none.
std::optional<double> parse_choice(std::span<const std::string_view> choices,
                                   std::string_view text);

}  // namespace kovra
