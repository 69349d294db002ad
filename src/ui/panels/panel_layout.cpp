/*
 * Splits the window into the editor's panels by cutting each from one side of the remaining free
 * rectangle in a fixed order, so later panels get only what earlier ones left; inner_rect then
 * shrinks a panel by its margins.
 */
#include "src/ui/panels/panel_layout.hpp"

#include <algorithm>

#include "src/ui/editor_state.hpp"

namespace quorvane {

namespace {

// Cuts a panel of `size` from one side of `free`, which keeps the rest. A panel never takes more
// than there is.
PanelRect take(PanelRect& free, PanelSide side, float size) {
  // Centre returns the whole free rectangle and leaves it unchanged.
  PanelRect panel = free;
  switch (side) {
    case PanelSide::Top:
      // The min keeps a panel inside what is left: with 40 points free an 88-point panel gets 40
      // and nothing remains.
      panel.bottom = std::min(free.bottom, free.top + size);
      free.top = panel.bottom;
      break;
    case PanelSide::Bottom:
      panel.top = std::max(free.top, free.bottom - size);
      free.bottom = panel.top;
      break;
    case PanelSide::Right:
      panel.left = std::max(free.left, free.right - size);
      free.right = panel.left;
      break;
    case PanelSide::Centre:
      break;
  }
  return panel;
}

}  // namespace

PanelLayout panel_layout(float width, float height) {
  // Negative window sizes count as zero.
  PanelRect free{0.0f, 0.0f, std::max(width, 0.0f), std::max(height, 0.0f)};
  PanelLayout layout;
  layout.header = take(free, PanelSide::Top, kHeaderHeight);
  // Taking the browser first lets it run down to the window's bottom beside the strip; otherwise
  // the strip spans the full width under it.
  if (browser_runs_full_height(free.width())) {
    layout.browser = take(free, PanelSide::Right, kBrowserWidth);
    layout.strip = take(free, PanelSide::Bottom, kStripHeight);
  } else {
    layout.strip = take(free, PanelSide::Bottom, kStripHeight);
    layout.browser = take(free, PanelSide::Right, kBrowserWidth);
  }
  layout.overview = take(free, PanelSide::Top, kOverviewHeight);
  layout.actions = take(free, PanelSide::Top, kActionRowHeight);
  layout.central = free;
  return layout;
}

PanelRect inner_rect(const PanelRect& rect, const PanelMargins& margins) {
  PanelRect inner{rect.left + margins.left, rect.top + margins.top, rect.right - margins.right,
                  rect.bottom - margins.bottom};
  // Margins wider than the rect collapse it to zero size at its left or top edge rather than
  // inverting it.
  inner.right = std::max(inner.right, inner.left);
  inner.bottom = std::max(inner.bottom, inner.top);
  return inner;
}

}  // namespace quorvane
