/*
 * Colours a ring waveform column from its band energies. sRGB bytes are converted through tables
 * built once on first use; linear values are encoded back by a binary search over the byte
 * thresholds. The square roots of the band energies weight three fixed colours, the mean energy
 * sets how far the base colour is blended toward that mix, and the blend is done in linear light.
 */
#include "src/ui/widgets/spectral_colour.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// A weight or amplitude sum at or below this counts as zero.
constexpr float kTiny = 1.1920929e-7f;  // 2^-23

float decode(float c) {
  // The sRGB decode curve, with its linear segment below 0.04045.
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Decoded bytes, and the linear values halfway between neighbouring bytes in sRGB terms: a
// linear value encodes to byte b when it lies between thresholds b - 1 and b. A table keeps
// powf out of the per-column path.
struct SrgbTables {
  std::array<float, 256> to_linear{};
  // One threshold between each pair of neighbouring bytes.
  std::array<float, 255> thresholds{};
  SrgbTables() {
    for (std::size_t b = 0; b < 256; ++b) to_linear[b] = decode(static_cast<float>(b) / 255.0f);
    for (std::size_t b = 0; b < 255; ++b) {
      thresholds[b] = decode((static_cast<float>(b) + 0.5f) / 255.0f);
    }
  }
};

const SrgbTables& tables() {
  // Built once, on the first call; C++ makes the initialisation of a function-local static
  // thread-safe.
  static const SrgbTables instance;
  return instance;
}

// Negative and non-finite values count as nothing.
float non_negative(float x) {
  return std::isfinite(x) && x > 0.0f ? x : 0.0f;
}

struct Linear {
  float r, g, b;
};

Linear to_linear(Rgb c) {
  return {srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2])};
}

}  // namespace

float srgb_to_linear(std::uint8_t byte) {
  return tables().to_linear[byte];
}

std::uint8_t linear_to_srgb(float linear) {
  const auto& t = tables().thresholds;
  // Values at or below the first threshold, and NaN (the comparison is false), give byte 0.
  if (!(linear > t[0])) return 0;
  // The number of thresholds at or below the value is the byte, so anything past the last
  // threshold gives 255.
  return static_cast<std::uint8_t>(std::upper_bound(t.begin(), t.end(), linear) - t.begin());
}

Rgb spectral_column_colour(Rgb base, const ColumnBands* bands, SpectralMode mode) {
  if (mode == kSpectralOff || bands == nullptr || bands->valid == 0) return base;
  const float w = non_negative(bands->weight);
  if (w <= kTiny) return base;
  // The energies, per unit of weight, become amplitudes that weight the three band colours.
  const float a_low = std::sqrt(non_negative(bands->low) / w);
  const float a_mid = std::sqrt(non_negative(bands->mid) / w);
  const float a_high = std::sqrt(non_negative(bands->high) / w);
  const float sum = a_low + a_mid + a_high;
  if (!std::isfinite(sum) || sum <= kTiny) return base;
  const float e = non_negative(bands->energy / w);
  const float level =
      e == 0.0f ? 0.0f : std::clamp((10.0f * std::log10(e) + 78.0f) / 18.0f, 0.0f, 1.0f);
  // A smoothstep: level 0.5 gives k = 0.5, and both ends flatten out.
  const float k = level * level * (3.0f - 2.0f * level);
  if (!(k > 0.0f)) return base;

  static const Linear low = to_linear({205, 82, 76});
  static const Linear mid = to_linear({106, 200, 216});
  static const Linear high = to_linear({235, 240, 245});
  // The weights add up to `sum`, so the result is a weighted mean of the three colours.
  const Linear band{(a_low * low.r + a_mid * mid.r + a_high * high.r) / sum,
                    (a_low * low.g + a_mid * mid.g + a_high * high.g) / sum,
                    (a_low * low.b + a_mid * mid.b + a_high * high.b) / sum};
  const Linear from = to_linear(base);
  // With k = 0.5 and bit 0 clear, the blend factor is 0.36.
  const float t = k * ((mode & 1U) != 0 ? 1.0f : 0.72f);
  return {linear_to_srgb(from.r + t * (band.r - from.r)),
          linear_to_srgb(from.g + t * (band.g - from.g)),
          linear_to_srgb(from.b + t * (band.b - from.b))};
}

}  // namespace quorvane
