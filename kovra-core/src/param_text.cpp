/*
 * Implements the on/off and choice texts. Both parsers lowercase their input with to_lower_ascii
 * before comparing, so matching ignores ASCII case only.
 */
#include "kovra-core/src/param_text.hpp"

#include <cmath>
#include <cstdint>

#include "platform/numeric.hpp"
#include "platform/text/unicode.hpp"

namespace kovra {

std::string format_bool(double plain) {
  return plain > 0.5 ? "On" : "Off";
}

std::optional<double> parse_bool_text(std::string_view text) {
  const std::string lowered = to_lower_ascii(text);
  if (lowered == "1" || lowered == "on" || lowered == "true") return 1.0;
  if (lowered == "0" || lowered == "off" || lowered == "false") return 0.0;
  return std::nullopt;
}

std::string format_choice(std::span<const std::string_view> choices, double plain) {
  // std::round rounds halves away from zero. With choices {A, B, C}, plain 1.5 gives index 2,
  // which is C, while plain 2.5 gives index 3, past the end, which falls back to A.
  const auto index = saturate_cast<std::uint64_t>(std::round(plain));
  return std::string(index < choices.size() ? choices[index] : choices.front());
}

std::optional<double> parse_choice(std::span<const std::string_view> choices,
                                   std::string_view text) {
  const std::string lowered = to_lower_ascii(text);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // The first match wins when two choices differ only in case.
    if (to_lower_ascii(choices[i]) == lowered) return static_cast<double>(i);
  }
  return std::nullopt;
}

}  // namespace kovra
