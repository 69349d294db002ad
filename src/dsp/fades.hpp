// Fade-in and fade-out over a frame range, with three curve shapes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/clip_buffer.hpp"

namespace quorvane {

// Whether a fade rises from silence (In) or falls to it (Out).
enum class FadeDirection : std::uint8_t { In, Out };

// Any value other than Lin and Pow behaves as SCurve.
enum class FadeCurve : std::uint8_t { Lin = 0, Pow = 1, SCurve = 2 };

// The gain of a curve for an input in [0, 1].
float fade_curve_gain(FadeCurve curve, float input);

// Fades frames [start, min(end, frames)) in or out. Both ends are included: a fade-in starts at
// silence and reaches full level on its last frame; a one-frame fade silences that frame.
bool apply_fade(ClipBuffer& clip, std::size_t start, std::size_t end, FadeDirection direction,
                FadeCurve curve);

}  // namespace quorvane
