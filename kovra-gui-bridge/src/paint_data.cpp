#include "kovra-gui-bridge/src/paint_data.hpp"

#include <atomic>

namespace kovra::gui {

TextureId new_texture_id() {
  // Process-wide, so ids stay unique across contexts and renderers and are never reused.
  static std::atomic<TextureId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kovra::gui
