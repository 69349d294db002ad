/*
 * Turns logical size rules into physical pixel limits, and reshapes a dragged window rectangle to
 * keep the aspect ratio. keep_aspect derives one client extent from the other through scaled,
 * clamps it to the client-area limits from axis_limits with no frame, then adds the frame back.
 * Sums and products saturate to the int32 range rather than wrapping.
 */
#include "platform/window/size_rules.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"

namespace kovra::window {
namespace {

std::int32_t saturated_add(std::int32_t a, std::int32_t b) {
  // The sum is taken in 64 bits, so the clamp sees the true value before narrowing.
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sum, std::int64_t{-kLargestExtent} - 1, kLargestExtent));
}

// a x b / c truncated, saturated to the signed 32-bit range (0 when c is 0).
std::int32_t scaled(std::int32_t a, std::uint32_t b, std::uint32_t c) {
  if (c == 0) return 0;
  // An int32 times a uint32 always fits in 64 bits, so only the final narrowing needs the clamp.
  const std::int64_t value = std::int64_t{a} * b / c;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::int64_t{-kLargestExtent} - 1, kLargestExtent));
}

}  // namespace

std::int32_t logical_to_physical(std::uint32_t v, std::uint32_t dpi) {
  // For example, 100 logical pixels at 144 dpi give 150 physical pixels.
  return saturate_round<std::int32_t>(static_cast<double>(v) * dpi / 96.0);
}

AxisLimits axis_limits(std::uint32_t min, std::uint32_t max, std::uint32_t dpi,
                       std::int32_t frame) {
  AxisLimits limits;
  limits.lo = saturated_add(logical_to_physical(min, dpi), frame);
  if (max != kNoSizeLimit) limits.hi = saturated_add(logical_to_physical(max, dpi), frame);
  return limits;
}

std::int32_t clamp_extent(std::int32_t size, AxisLimits limits) {
  if (size < limits.lo) return limits.lo;
  // Taking the larger of lo and hi makes a minimum above the maximum win: with lo 500 and hi 300,
  // every size returns 500.
  return std::min(size, std::max(limits.lo, limits.hi));
}

SizingRect keep_aspect(SizingEdge edge, SizingRect proposed, std::int32_t frame_width,
                       std::int32_t frame_height, const WindowSizing& sizing, std::uint32_t dpi) {
  SizingRect rect = proposed;
  if (edge == SizingEdge::Top || edge == SizingEdge::Bottom) {
    const std::int32_t client_height = proposed.bottom - proposed.top - frame_height;
    // For example, a 16:9 ratio and a client height of 450 give a width of 800 before clamping.
    const std::int32_t width =
        clamp_extent(scaled(client_height, sizing.aspect_width, sizing.aspect_height),
                     axis_limits(sizing.min_width, sizing.max_width, dpi, 0));
    rect.right = saturated_add(saturated_add(rect.left, frame_width), width);
    return rect;
  }
  const std::int32_t client_width = proposed.right - proposed.left - frame_width;
  const std::int32_t height =
      clamp_extent(scaled(client_width, sizing.aspect_height, sizing.aspect_width),
                   axis_limits(sizing.min_height, sizing.max_height, dpi, 0));
  if (edge == SizingEdge::TopLeft || edge == SizingEdge::TopRight) {
    // For the top corners, the bottom edge stays fixed and the top edge moves.
    rect.top = proposed.bottom - frame_height - height;
  } else {
    rect.bottom = saturated_add(saturated_add(rect.top, frame_height), height);
  }
  return rect;
}

}  // namespace kovra::window
