// The size rules of a top-level window on Windows, where the program enforces them itself while
// the user drags the frame: the client area stays within a minimum and maximum size and, when
// asked, keeps an aspect ratio. Rules are in logical pixels (1/96 inch) and apply at the
// window's own DPI. Pure arithmetic, shared by the Win32 window shell and its tests.
#pragma once

#include <cstdint>

namespace kovra::window {

inline constexpr std::uint32_t kNoSizeLimit = 0xFFFFFFFF;
inline constexpr std::int32_t kLargestExtent = 2147483647;

struct WindowSizing {
  std::uint32_t keep_aspect = 0;  // non-zero: sizing keeps aspect_width : aspect_height
  std::uint32_t aspect_width = 0;
  std::uint32_t aspect_height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  std::uint32_t max_width = kNoSizeLimit;  // kNoSizeLimit: no maximum in that direction
  std::uint32_t max_height = kNoSizeLimit;
  friend bool operator==(const WindowSizing&, const WindowSizing&) = default;
};

struct SizingRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const SizingRect&, const SizingRect&) = default;
};

// The edge or corner being dragged, numbered as WM_SIZING numbers them.
enum class SizingEdge : std::uint32_t {
  Left = 1,
  Right = 2,
  Top = 3,
  TopLeft = 4,
  TopRight = 5,
  Bottom = 6,
  BottomLeft = 7,
  BottomRight = 8,
};

// v x dpi / 96, rounded half away from zero and saturated to the signed 32-bit range.
std::int32_t logical_to_physical(std::uint32_t v, std::uint32_t dpi);

// The smallest and largest extent along one axis, in physical pixels, with `frame` (the window
// frame's extent on that axis, 0 for the client area) added; no maximum gives kLargestExtent.
struct AxisLimits {
  std::int32_t lo = 0;
  std::int32_t hi = kLargestExtent;
};
AxisLimits axis_limits(std::uint32_t min, std::uint32_t max, std::uint32_t dpi, std::int32_t frame);

// `size` held within the limits; a minimum above the maximum wins.
std::int32_t clamp_extent(std::int32_t size, AxisLimits limits);

// The window rectangle proposed while dragging `edge`, changed so that the client area keeps
// the aspect ratio within the limits: the top and bottom edges set the width (the right edge
// moves), everything else sets the height (the top edge moves for the top corners, else the
// bottom edge). frame_width and frame_height are the frame's extents.
SizingRect keep_aspect(SizingEdge edge, SizingRect proposed, std::int32_t frame_width,
                       std::int32_t frame_height, const WindowSizing& sizing, std::uint32_t dpi);

}  // namespace kovra::window
