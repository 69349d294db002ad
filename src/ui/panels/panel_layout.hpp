// Where the editor's six panels go in a window of a given size (logical points). Panels are laid
// out in a fixed order, each taking its side of what the earlier ones left: header on top, then
// the clip browser on the right and the effect strip at the bottom (their order depends on the
// width: see browser_runs_full_height), the source overview and its action row on top, and the
// clip editor in the rest.
#pragma once

#include <array>

namespace quorvane {

struct PanelRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  bool operator==(const PanelRect&) const = default;
};

enum class PanelSide { Top, Bottom, Right, Centre };

struct PanelMargins {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

struct PanelLayout {
  PanelRect header;
  PanelRect browser;
  PanelRect strip;
  PanelRect overview;
  PanelRect actions;
  PanelRect central;
};

inline constexpr float kHeaderHeight = 47.0f;
inline constexpr float kBrowserWidth = 220.0f;
inline constexpr float kStripHeight = 88.0f;
inline constexpr float kOverviewHeight = 122.0f;
inline constexpr float kActionRowHeight = 24.0f;

inline constexpr PanelMargins kHeaderMargins{10, 10, 5, 5};
inline constexpr PanelMargins kBrowserMargins{7, 7, 8, 8};
inline constexpr PanelMargins kStripMargins{10, 10, 4, 4};
inline constexpr PanelMargins kOverviewMargins{10, 10, 4, 4};
inline constexpr PanelMargins kActionMargins{10, 10, 2, 2};
inline constexpr PanelMargins kCentralMargins{10, 10, 8, 8};

PanelLayout panel_layout(float width, float height);

// The rectangle inside a panel's margins (never inverted).
PanelRect inner_rect(const PanelRect& rect, const PanelMargins& margins);

}  // namespace quorvane
