/*
 * Checks how panel_layout splits a window into header, browser, strip, overview, actions and
 * central rectangles, and that the split changes between 1009 and 1010 points of width. The header
 * is 47 points high and the strip 88, whichever side of the change.
 */
#include "src/ui/panels/panel_layout.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(PanelLayout, At1009PointsTheStripSpansTheWindowAndTheBrowserEndsAboveIt) {
  const PanelLayout layout = panel_layout(1009.0f, 600.0f);
  EXPECT_EQ(layout.header, (PanelRect{0, 0, 1009, 47}));
  EXPECT_EQ(layout.strip, (PanelRect{0, 512, 1009, 600}));
  // The browser is 220 points wide at both widths, since 1009 - 789 and 1010 - 790 are both 220.
  EXPECT_EQ(layout.browser, (PanelRect{789, 47, 1009, 512}));
  EXPECT_EQ(layout.overview, (PanelRect{0, 47, 789, 169}));
  EXPECT_EQ(layout.actions, (PanelRect{0, 169, 789, 193}));
  EXPECT_EQ(layout.central, (PanelRect{0, 193, 789, 512}));
}

TEST(PanelLayout, At1010PointsTheBrowserRunsToTheBottomBesideTheStrip) {
  const PanelLayout layout = panel_layout(1010.0f, 600.0f);
  EXPECT_EQ(layout.browser, (PanelRect{790, 47, 1010, 600}));
  EXPECT_EQ(layout.strip, (PanelRect{0, 512, 790, 600}));
  EXPECT_EQ(layout.central, (PanelRect{0, 193, 790, 512}));
}

TEST(PanelLayout, ATinyWindowNeverInvertsAPanel) {
  const PanelLayout layout = panel_layout(100.0f, 60.0f);
  for (const PanelRect& r : {layout.header, layout.browser, layout.strip, layout.overview,
                             layout.actions, layout.central}) {
    EXPECT_GE(r.width(), 0.0f);
    EXPECT_GE(r.height(), 0.0f);
  }
  // A 5 by 5 rect is smaller than the margins, so the inner rect clamps to zero size instead of
  // going negative.
  const PanelRect inner = inner_rect(PanelRect{0, 0, 5, 5}, kCentralMargins);
  EXPECT_EQ(inner.width(), 0.0f);
  EXPECT_EQ(inner.height(), 0.0f);
}

}  // namespace
}  // namespace quorvane
