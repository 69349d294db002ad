/*
 * Converts the editor's premultiplied colours to the GUI library's straight-alpha colours by
 * dividing each colour channel by alpha.
 */
#include "src/ui/widgets/palette.hpp"

#include <algorithm>

namespace quorvane {

namespace {

Rgba straight(Rgba c) {
  const unsigned a = c[3];
  // Fully transparent or opaque colours pass unchanged, which also avoids dividing by zero.
  if (a == 0 || a == 255) return {c[0], c[1], c[2], c[3]};
  Rgba out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Rounded division capped at 255: channel 50 at alpha 128 gives (12750 + 64) / 128 = 100.
    out[i] = static_cast<std::uint8_t>(std::min(255U, (c[i] * 255U + a / 2) / a));
  }
  out[3] = c[3];
  return out;
}

}  // namespace

ImU32 im_colour(Rgba premultiplied) {
  const Rgba c = straight(premultiplied);
  return IM_COL32(c[0], c[1], c[2], c[3]);
}

ImVec4 im_colour_vec(Rgba premultiplied) {
  return ImGui::ColorConvertU32ToFloat4(im_colour(premultiplied));
}

}  // namespace quorvane
