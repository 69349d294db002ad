// The editor's colours and the conversions to the GUI library's packed colours. Colours given
// with four bytes are premultiplied RGBA; the GUI library blends straight alpha, so they are
// converted here, once.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

namespace quorvane {

using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;  // premultiplied

inline constexpr Rgb kAccent{106, 200, 216};
inline constexpr Rgb kAmber{230, 178, 58};
inline constexpr Rgb kCaptionGrey{140, 146, 164};
inline constexpr Rgb kNearWhite{245, 247, 251};
inline constexpr Rgb kPanelFill{11, 13, 20};
inline constexpr Rgb kHeaderFill{18, 22, 36};
inline constexpr Rgb kViewBackground{8, 10, 16};
inline constexpr Rgb kOutline{31, 38, 55};
inline constexpr Rgb kGuideLine{27, 33, 48};
// A view's horizontal scrollbar: its track and its thumb.
inline constexpr Rgb kScrollTrack{18, 22, 36};
inline constexpr Rgb kScrollThumb{50, 61, 88};

inline ImU32 im_colour(Rgb c) {
  return IM_COL32(c[0], c[1], c[2], 255);
}

// A premultiplied colour as the GUI library's straight-alpha colour.
ImU32 im_colour(Rgba premultiplied);
ImVec4 im_colour_vec(Rgba premultiplied);

}  // namespace quorvane
