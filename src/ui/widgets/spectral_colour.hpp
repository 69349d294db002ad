// The colour of one ring waveform column by its low, mid and high band energies: the base colour
// blended, in linear light, toward a mix of red (low), cyan (mid) and white (high), the more the
// louder the column.
#pragma once

#include <array>
#include <cstdint>

#include "src/dsp/spectral_store.hpp"

namespace quorvane {

using Rgb = std::array<std::uint8_t, 3>;

// How a ring waveform is coloured: 2 leaves every column in the base colour; any other value
// colours by band, bit 0 selecting full strength instead of 0.72.
using SpectralMode = std::uint8_t;
inline constexpr SpectralMode kSpectralOff = 2;

// The column's colour; the base colour for a missing (null) or invalid record, a column without
// weight, band energy or level, or mode 2.
Rgb spectral_column_colour(Rgb base, const ColumnBands* bands, SpectralMode mode);

// sRGB transfer function of a byte, and its inverse rounded to the nearest byte.
float srgb_to_linear(std::uint8_t byte);
std::uint8_t linear_to_srgb(float linear);

}  // namespace quorvane
