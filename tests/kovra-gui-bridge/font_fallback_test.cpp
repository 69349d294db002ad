// ctest-labels: unit asan
// The fallback font for characters the editor font lacks: texts in any script draw with real
// glyphs (no replacement boxes) from the pass after they first appear, whichever way they are
// drawn, and the atlas is re-baked only when the set of such characters grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "tests/support/gui_harness.hpp"

namespace kovra::gui {
namespace {

using testing::GuiHarness;

constexpr const char* kReplacement = "\xef\xbf\xbd";  // U+FFFD, the glyph missing characters get

// A window showing `text` the way the editor shows names: a widget label (the library's default
// font), a text field's content, and a draw-list text in an explicit font and size.
std::function<void()> show(const std::string* text, std::string* field) {
  return [text, field] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 500));
    ImGui::Begin("names", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted(text->c_str());
    ImGui::InputText("##field", field->data(), field->size() + 1, ImGuiInputTextFlags_ReadOnly);
    ImGui::GetWindowDrawList()->AddText(gui_font(FontFamily::Monospace, 9), 9, ImVec2(10, 200),
                                        IM_COL32_WHITE, text->c_str());
    ImGui::End();
  };
}

// Full uploads of the frame (the test UI creates no textures of its own: each is an atlas).
std::size_t atlas_bakes(const PaintFrame& frame) {
  return static_cast<std::size_t>(std::count_if(frame.textures.set.begin(),
                                                frame.textures.set.end(),
                                                [](const TextureSet& set) { return set.full; }));
}

std::size_t occurrences(const std::vector<std::string>& texts, const std::string& needle) {
  std::size_t count = 0;
  for (const auto& text : texts) {
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++count;
    }
  }
  return count;
}

TEST(FallbackFont, NamesInScriptsTheEditorFontLacksDrawWithRealGlyphs) {
  // Greek and Cyrillic lie outside the editor's glyph ranges but inside its font.
  // Hebrew, Arabic and the snowman lie in no font but the second fallback.
  for (const std::string name :
       {"Café ñoño 日本.wav", "录音 二〇二六.wav", "녹음 테이크 3.wav", "かなカナ ｶﾅ.wav",
        "Ελληνικά кириллица.wav", "הקלטה חדשה.wav", "تسجيل جديد.wav", "☃ snow ☂ ♫.wav"}) {
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(name + " at scale " + std::to_string(scale));
      GuiHarness gui(1000, 500, scale);
      std::string field = name;
      const auto ui = show(&name, &field);
      const PaintFrame& first = gui.frame(ui);
      EXPECT_EQ(first.redraw_after, std::optional<double>(0.0))
          << "new characters ask for the next frame at once";
      gui.frame(ui);
      EXPECT_EQ(occurrences(gui.texts(), name), 3u) << "label, field and draw-list text";
      EXPECT_EQ(occurrences(gui.texts(), kReplacement), 0u);
      EXPECT_FALSE(gui.context().glyphs_pending());
    }
  }
}

TEST(FallbackFont, TheAtlasIsRebakedOnlyWhenTheTextsBringNewCharacters) {
  GuiHarness gui;
  std::string text = "take 1.wav";
  std::string field = "plain";
  const auto ui = show(&text, &field);
  EXPECT_EQ(atlas_bakes(gui.frame(ui)), 1u);
  EXPECT_EQ(atlas_bakes(gui.frame(ui)), 0u);
  EXPECT_TRUE(gui.context().on_demand_chars().empty()) << "nothing baked for Latin texts";

  text = "日本.wav";
  EXPECT_EQ(atlas_bakes(gui.frame(ui)), 0u) << "baked at the start of the next pass";
  EXPECT_TRUE(gui.context().glyphs_pending());
  const PaintFrame& rebaked = gui.frame(ui);
  EXPECT_EQ(atlas_bakes(rebaked), 1u);
  EXPECT_EQ(rebaked.textures.free.size(), 1u) << "the old atlas goes, the new one has a new id";
  EXPECT_EQ(gui.context().on_demand_chars(), (std::vector<ImWchar>{0x65E5, 0x672C}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(atlas_bakes(gui.frame(ui)), 0u);

  text = "日.wav";  // fewer characters: the set does not shrink
  gui.frames(2, ui);
  EXPECT_EQ(atlas_bakes(gui.last_paint()), 0u);
  EXPECT_EQ(gui.context().on_demand_chars().size(), 2u);

  text = "日本語.wav";  // one more
  gui.frame(ui);
  EXPECT_EQ(atlas_bakes(gui.frame(ui)), 1u);
  EXPECT_EQ(gui.context().on_demand_chars().size(), 3u);
  EXPECT_TRUE(gui.drew_text("日本語.wav"));

  // Characters no font has (non-characters, a private-use one) are asked for once, not every pass.
  text = "\xef\xb7\x90\xee\x80\x80";  // U+FDD0 U+E000
  gui.frames(2, ui);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(atlas_bakes(gui.frame(ui)), 0u);

  // A scale change re-bakes with the same characters.
  gui.set_scale(1.5f);
  text = "日本語.wav";
  EXPECT_EQ(atlas_bakes(gui.frame(ui)), 1u);
  EXPECT_TRUE(gui.drew_text("日本語.wav"));
}

TEST(FallbackFont, TheBakedCharactersStayBoundedAndTheAtlasSettles) {
  GuiHarness gui;
  // More distinct ideographs on screen than are ever baked.
  std::string text;
  for (unsigned c = 0x4E00; c < 0x4E00 + kMaxOnDemandChars + 200; ++c) {
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, c);
    text += utf8;
    if ((c & 63) == 63) text += '\n';
  }
  std::string field;
  const auto ui = show(&text, &field);
  gui.frames(2, ui);
  EXPECT_EQ(gui.context().on_demand_chars().size(), kMaxOnDemandChars);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(atlas_bakes(gui.frame(ui)), 0u);

  // New characters start the set over from what is shown now.
  text = "새 이름.wav";
  gui.frames(2, ui);
  EXPECT_EQ(gui.context().on_demand_chars().size(), 3u);
  EXPECT_TRUE(gui.drew_text("새 이름.wav"));
}

}  // namespace
}  // namespace kovra::gui
