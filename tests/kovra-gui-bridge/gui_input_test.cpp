// ctest-labels: unit tsan
// The GUI context and its input adapter, driven headless through the test harness.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "tests/support/gui_harness.hpp"

namespace kovra::gui {
namespace {

using testing::GuiHarness;

// A full-screen window with one button; counts what the pass saw.
struct ButtonPanel {
  // Each counter goes up once for every pass that saw its event; a test reads them after running
  // frames.
  int clicks = 0;
  int double_clicks = 0;
  int key_presses = 0;
  // The window sits at the origin and the cursor is set to (20, 20), so the button covers (20, 20)
  // to (120, 50). The screen point (60, 35) hits it and (300, 250) does not.
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(20, 20));
    if (ImGui::Button("SAVE", ImVec2(100, 30))) ++clicks;
    // This is true only on the pass that sees the second press, so it counts double clicks
    // separately from the button's clicks.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++double_clicks;
    if (key_pressed(GuiKey::S, false)) ++key_presses;
    ImGui::End();
  }
};

// The first frame lays the button out, so the library knows its rectangle before the batched press
// and release arrive.
TEST(GuiInput, PressAndReleaseInOneBatchGiveExactlyOneClick) {
  GuiHarness gui;
  ButtonPanel panel;
  gui.frame(std::ref(panel));
  gui.click(60, 35);  // all three events arrive before the next frame
  gui.run_until_idle(std::ref(panel));
  EXPECT_EQ(panel.clicks, 1);
  // A single press and release delivered in one batch must not be read as a double click.
  EXPECT_EQ(panel.double_clicks, 0);
  // A click outside the button does nothing.
  gui.click(300, 250);
  gui.run_until_idle(std::ref(panel));
  EXPECT_EQ(panel.clicks, 1);
}

// Two clicks at the same point with no time advanced between them fall within the double-click
// time. Both still count as button clicks, and the second also reports one double click.
TEST(GuiInput, TwoClicksWithinTheDoubleClickTimeGiveOneDoubleClick) {
  GuiHarness gui;
  ButtonPanel panel;
  gui.frame(std::ref(panel));
  gui.click(60, 35);
  gui.click(60, 35);
  gui.run_until_idle(std::ref(panel));
  EXPECT_EQ(panel.double_clicks, 1);
  EXPECT_EQ(panel.clicks, 2);

  // The same two clicks with more than the double-click time between them are two singles.
  ButtonPanel slow;
  // `slow` is a new panel, so its counters start at zero. The harness keeps its clock and input
  // state from the first part of the test.
  gui.click(60, 35);
  gui.run_until_idle(std::ref(slow));
  // One second is taken here as longer than the double-click time, so the next click is a single
  // click.
  gui.advance_time(1.0);
  gui.click(60, 35);
  gui.run_until_idle(std::ref(slow));
  EXPECT_EQ(slow.double_clicks, 0);
  EXPECT_EQ(slow.clicks, 2);
}

TEST(GuiInput, KeyTapsAndTextInOneBatchAreEachSeenOnce) {
  GuiHarness gui;
  ButtonPanel panel;
  // Two taps of S queued before any pass must be seen as two separate presses, not merged into one
  // held key.
  gui.tap(GuiKey::S);
  gui.tap(GuiKey::S);
  gui.run_until_idle(std::ref(panel));
  EXPECT_EQ(panel.key_presses, 2);

  std::string typed;
  bool focused = false;
  auto field = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("form");
    // The buffer is a static local of the lambda, so its text persists from one pass to the next
    // and collects what was typed over several passes.
    static char buffer[64];
    // `focused` makes sure keyboard focus is requested on the first pass only.
    if (!focused) ImGui::SetKeyboardFocusHere();
    focused = true;
    if (ImGui::InputText("##name", buffer, sizeof(buffer))) typed = buffer;
    ImGui::End();
  };
  // Three frames are run before typing so that the focus request has taken hold on the field.
  gui.frames(3, field);  // focus lands on the field
  gui.type("ab");
  // This character is several bytes in UTF-8, so the check shows that non-ASCII text reaches the
  // field whole and in order after "ab".
  gui.type("·");
  gui.run_until_idle(field);
  EXPECT_EQ(typed, "ab·");
}

// A wheel movement of 40 reaches the library as MouseWheel 2.0, that is 40 / 20. The following
// frame reads 0 because a wheel delta lasts for one pass only.
TEST(GuiInput, WheelLinesArriveAsPointsOverTwenty) {
  GuiHarness gui;
  float wheel = 0;
  gui.wheel(0, 40);
  gui.frame([&] { wheel = ImGui::GetIO().MouseWheel; });
  EXPECT_FLOAT_EQ(wheel, 2.0f);
  gui.frame([&] { wheel = ImGui::GetIO().MouseWheel; });
  EXPECT_FLOAT_EQ(wheel, 0.0f);
}

// A pointer move carries optional modifiers. A set value replaces the held state, nullopt leaves
// it as it was, and an empty Modifiers releases Ctrl.
TEST(GuiInput, ModifiersOfAPointerMoveHoldFromThatMoveOn) {
  GuiHarness gui;
  Modifiers ctrl;
  ctrl.ctrl = true;
  ctrl.command = true;
  bool held = false;
  gui.push(PointerMovedEvent{10, 10, ctrl});
  gui.frame([&] { held = ImGui::GetIO().KeyCtrl; });
  EXPECT_TRUE(held);
  gui.push(PointerMovedEvent{20, 10, std::nullopt});  // says nothing: Ctrl stays
  gui.frame([&] { held = ImGui::GetIO().KeyCtrl; });
  EXPECT_TRUE(held);
  gui.push(PointerMovedEvent{30, 10, Modifiers{}});
  gui.frame([&] { held = ImGui::GetIO().KeyCtrl; });
  EXPECT_FALSE(held);
}

// The fourth field of FrameInput is the time in seconds, and DeltaTime is the difference between
// two passes: 10.25 - 10.0 = 0.25.
TEST(GuiInput, DeltaTimeIsTheTimeBetweenPasses) {
  GuiContext context;
  float seen = 0;
  auto ui = [&] { seen = ImGui::GetIO().DeltaTime; };
  ASSERT_TRUE(context.run_pass(FrameInput{400, 300, 1.0f, 10.0, {}, {}, {}}, ui));
  ASSERT_TRUE(context.run_pass(FrameInput{400, 300, 1.0f, 10.25, {}, {}, {}}, ui));
  EXPECT_FLOAT_EQ(seen, 0.25f);
  // A clock that stands still still gives a positive step.
  ASSERT_TRUE(context.run_pass(FrameInput{400, 300, 1.0f, 10.25, {}, {}, {}}, ui));
  EXPECT_GT(seen, 0.0f);
}

// A failed library check inside a pass becomes an error result instead of ending the process. The
// failed pass leaves no context current, and the same context then runs a normal pass.
TEST(GuiContext, AFailedGuiCheckIsCaughtAndTheNextPassRuns) {
  GuiContext context;
  // A null IniFilename means the library writes no settings file for this context.
  EXPECT_EQ(context.imgui()->IO.IniFilename, nullptr);
  auto broken = context.run_pass(FrameInput{400, 300, 1.0f, 0.0, {}, {}, {}}, [] {
    ImGui::Begin("left open");
    ImGui::PopStyleVar();  // nothing pushed: the library's check fails
  });
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("GUI check failed"), std::string::npos);
  // No context is left current on the thread once the failed pass returns.
  EXPECT_EQ(GuiContext::current(), nullptr);
  int ran = 0;
  auto fine = context.run_pass(FrameInput{400, 300, 1.0f, 0.1, {}, {}, {}}, [&] {
    ImGui::Begin("fine");
    ImGui::Text("ok");
    ImGui::End();
    ++ran;
  });
  EXPECT_TRUE(fine) << fine.error();
  EXPECT_EQ(ran, 1);
}

// Installing the font twice must leave exactly one copy of the editor font and of each fallback,
// with the editor font first in both families.
TEST(GuiFont, InstallFontPutsTheEditorFontFirstInBothFamilies) {
  GuiContext context;
  install_font(context, editor_font_bytes());
  install_font(context, editor_font_bytes());  // replaces, never duplicates
  const auto& defs = context.font_definitions();
  ASSERT_FALSE(defs.proportional.empty());
  ASSERT_FALSE(defs.monospace.empty());
  EXPECT_EQ(defs.proportional.front(), "kovra_default");
  EXPECT_EQ(defs.monospace.front(), "kovra_default");
  EXPECT_GE(defs.proportional.size(), 2u);  // the library's own font stays as a fallback
  // Each name is counted in the family list and also in the font sources, so a second install
  // could not have added a duplicate to either.
  EXPECT_EQ(std::count(defs.proportional.begin(), defs.proportional.end(), "kovra_default"), 1);
  EXPECT_EQ(std::count_if(defs.fonts.begin(), defs.fonts.end(),
                          [](const FontSource& f) { return f.name == "kovra_default"; }),
            1);
  // The on-demand fallbacks for other scripts come right after it, once each.
  for (const auto* family : {&defs.proportional, &defs.monospace}) {
    // The expected order is the editor font, then kovra_fallback, then kovra_fallback_scripts, and
    // at least one further entry after them.
    ASSERT_GE(family->size(), 4u);
    EXPECT_EQ((*family)[1], "kovra_fallback");
    EXPECT_EQ((*family)[2], "kovra_fallback_scripts");
    for (const char* name : {"kovra_fallback", "kovra_fallback_scripts"}) {
      EXPECT_EQ(std::count(family->begin(), family->end(), name), 1);
    }
  }
  for (const char* name : {"kovra_fallback", "kovra_fallback_scripts"}) {
    const FontSource* fallback = defs.find(name);
    ASSERT_NE(fallback, nullptr);
    // The fallbacks are marked on demand, yet each one already carries its bytes.
    EXPECT_TRUE(fallback->on_demand);
    EXPECT_FALSE(fallback->bytes.empty());
    EXPECT_EQ(std::count_if(defs.fonts.begin(), defs.fonts.end(),
                            [&](const FontSource& f) { return f.name == name; }),
              1);
  }
}

// · … ↓ ✓ ▶ ■ × ⋯ → — − ● ∞ ≤ ≥ ²
constexpr unsigned kEditorSymbols[] = {0x00B7, 0x2026, 0x2193, 0x2713, 0x25B6, 0x25A0,
                                       0x00D7, 0x22EF, 0x2192, 0x2014, 0x2212, 0x25CF,
                                       0x221E, 0x2264, 0x2265, 0x00B2};

// Each baked size of both families must hold a real glyph for every symbol in the list above.
// FindGlyphNoFallback returns null for a missing glyph instead of handing back the fallback glyph.
TEST(GuiFont, EveryBakedSizeHoldsTheEditorsSymbols) {
  GuiHarness gui;
  gui.frame([] {
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
      for (float size : kBakedFontSizes) {
        ImFont* font = gui_font(family, size);
        ASSERT_NE(font, nullptr);
        for (unsigned c : kEditorSymbols) {
          EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << "U+" << std::hex << c;
        }
      }
    }
  });
  // The 9-point monospace font draws 9 points high whatever the scale.
  for (float scale : {1.0f, 2.0f}) {
    // Changing the scale changes the pixels per point, yet GetFontSize must still report 9 at
    // scale 1 and at scale 2.
    gui.set_scale(scale);
    float height = 0;
    gui.frame([&] {
      ImGui::PushFont(gui_font(FontFamily::Monospace, 9));
      height = ImGui::GetFontSize();
      ImGui::PopFont();
    });
    EXPECT_NEAR(height, 9.0f, 0.01f) << scale;
  }
}

// The first frame uploads a single full atlas texture, and an unchanged frame uploads nothing. A
// scale change bakes a new atlas with a higher id and frees the old id in the same frame.
TEST(GuiTextures, AScaleChangeRebakesTheFontsUnderANewTextureId) {
  GuiHarness gui;
  const PaintFrame first = gui.frame([] {});
  ASSERT_EQ(first.textures.set.size(), 1u);
  const TextureId atlas = first.textures.set[0].id;
  EXPECT_TRUE(first.textures.set[0].full);
  EXPECT_TRUE(gui.frame([] {}).textures.empty());
  gui.set_scale(1.5f);
  const PaintFrame rebaked = gui.frame([] {});
  ASSERT_EQ(rebaked.textures.set.size(), 1u);
  EXPECT_GT(rebaked.textures.set[0].id, atlas);
  EXPECT_EQ(rebaked.textures.free, std::vector<TextureId>{atlas});
  EXPECT_FLOAT_EQ(rebaked.pixels_per_point, 1.5f);
}

// item() finds the button by its label in the last frame. AddRectFilled with no rounding gives one
// quad, which is 4 vertices in the given colour.
TEST(GuiHarness, ReadsBackItemsTextsAndVertices) {
  GuiHarness gui;
  ButtonPanel panel;
  gui.frame([&] {
    panel();
    ImGui::SetNextWindowPos(ImVec2(500, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("status");
    ImGui::TextUnformatted("saved take-3.wav");
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(500, 200), ImVec2(520, 220),
                                              IM_COL32(230, 178, 58, 255));
    ImGui::End();
  });
  auto save = gui.item("SAVE");
  ASSERT_TRUE(save);
  EXPECT_FLOAT_EQ(save->rect.Min.x, 20);
  EXPECT_FLOAT_EQ(save->rect.GetWidth(), 100);
  EXPECT_TRUE(gui.drew_text("saved take-3.wav"));
  EXPECT_TRUE(gui.drew_text("SAVE"));
  EXPECT_EQ(gui.count_vertices_with_colour(IM_COL32(230, 178, 58, 255)), 4u);
}

// Two editor windows run their passes on two threads at once.
TEST(GuiContext, TwoContextsOnTwoThreadsRunTwoHundredFramesEach) {
  // The counter is atomic because both threads add to it.
  std::atomic<int> failures{0};
  // Each thread owns its own context, fonts and click count; `failures` is the only state the two
  // threads share.
  auto run = [&](float x) {
    GuiContext context;
    install_font(context, editor_font_bytes());
    int clicks = 0;
    for (int frame = 0; frame < 200; ++frame) {
      // The scale switches from 1.0 to 1.25 at frame 100, which forces a rebake partway through
      // the run. The time advances by 1/60 s per frame.
      FrameInput input{640, 480, frame < 100 ? 1.0f : 1.25f, frame / 60.0, {}, {}, {}};
      // frame % 20 == 5 is true on frames 5, 25, …, 185. That gives ten clicks in 200 frames, the
      // count checked after the loop.
      if (frame % 20 == 5) {
        // The button is placed at (x, 10) with size 40x20, so (x + 10, 20) lies inside it. The two
        // threads use x = 10 and x = 100.
        input.events.push_back(PointerMovedEvent{x + 10, 20, std::nullopt});
        input.events.push_back(PointerButtonEvent{x + 10, 20, PointerButton::Primary, true, {}});
        input.events.push_back(PointerButtonEvent{x + 10, 20, PointerButton::Primary, false, {}});
      }
      auto result = context.run_pass(std::move(input), [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPos(ImVec2(x, 10));
        if (ImGui::Button("B", ImVec2(40, 20))) ++clicks;
        ImGui::PushFont(gui_font(FontFamily::Monospace, 9));
        ImGui::Text("frame %d ▶ ■", frame);
        ImGui::PopFont();
        ImGui::End();
      });
      // A pass counts as failed if it returned an error or produced no draw lists.
      if (!result || result->lists.empty()) {
        ADD_FAILURE() << (result ? "no lists" : result.error());
        ++failures;
      }
    }
    EXPECT_EQ(clicks, 10);
    if (clicks != 10) ++failures;
  };
  std::thread a(run, 10.0f);
  std::thread b(run, 100.0f);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kovra::gui
