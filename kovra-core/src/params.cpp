/*
 * Converts between normalised values and the integer steps of a range, and checks a declared set
 * of parameter and meter ids for collisions. The check stops the program through fatal_error at
 * the first collision found.
 */
#include "kovra-core/src/params.hpp"

#include <cmath>
#include <string>

#include "kovra-core/src/fatal.hpp"

namespace kovra {

double normalized_to_plain(ParamRange range, double normalized) {
  // fmax/fmin rather than std::clamp: a NaN must come out as a bound, never pass through.
  const double n = std::fmin(std::fmax(normalized, 0.0), 1.0);
  // The span is computed in double, so max - min cannot overflow int32. For example, range -2..2
  // with normalised 0.3 gives round(0.3 * 4 - 2) = round(-0.8) = -1.
  const double span = static_cast<double>(range.max) - static_cast<double>(range.min);
  return std::round(n * span + static_cast<double>(range.min));
}

double plain_to_normalized(ParamRange range, double plain) {
  const double min = range.min;
  const double max = range.max;
  // An empty or inverted range (max <= min) returns 0 rather than dividing by zero or by a
  // negative span.
  if (!(max > min)) return 0.0;
  const double p = std::fmin(std::fmax(plain, min), max);
  return (p - min) / (max - min);
}

// The check compares in pairs, so its cost is quadratic: each parameter is compared with every
// later parameter and with every meter, and then the meters are compared with each other.
void validate_param_ids(std::span<const ParamInfo> params, std::span<const std::uint32_t> meters) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    for (std::size_t k = i + 1; k < params.size(); ++k) {
      if (params[i].id == params[k].id) {
        fatal_error("parameter id " + std::to_string(params[i].id) + " is declared twice");
      }
    }
    for (const std::uint32_t meter : meters) {
      if (meter == params[i].id) {
        fatal_error("meter id " + std::to_string(meter) + " is also a parameter id");
      }
    }
  }
  for (std::size_t i = 0; i < meters.size(); ++i) {
    for (std::size_t k = i + 1; k < meters.size(); ++k) {
      if (meters[i] == meters[k]) {
        fatal_error("meter id " + std::to_string(meters[i]) + " is declared twice");
      }
    }
  }
}

}  // namespace kovra
