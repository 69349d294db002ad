// The editor font and the font families of a GUI context.
//
// Dear ImGui 1.86 draws a font only at the sizes it was baked at, so every size the editor uses is
// baked at the current scale (pixels per point), with explicit glyph ranges holding every non-ASCII
// character of the editor's texts; the context re-bakes when the scale or the definitions change.
// Texts from outside (file names, typed titles, messages) may hold any script: fallback fonts
// fill in what the editor font lacks, baked only for the characters the texts drawn hold (a
// whole CJK font at every size would not fit a texture). The library draws every text left to
// right without shaping: Hebrew and Arabic letters show, in stored order and isolated forms.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kovra::gui {

class GuiContext;

enum class FontFamily : std::uint8_t { Proportional, Monospace };

// One font of the definitions; empty `bytes` means the GUI library's own built-in font.
struct FontSource {
  std::string name;
  std::span<const std::uint8_t> bytes;  // TrueType data; must outlive the context
  float scale = 1.0f;
  float y_offset = 0.0f;
  // Baked only for the characters the drawn texts hold that the fonts before it in the family
  // lack (the context collects them and re-bakes when new ones appear), instead of the editor's
  // glyph ranges.
  bool on_demand = false;
};

// Fonts by name and the two families as ordered lists of names: the first font of a family draws,
// the others fill in glyphs it lacks.
struct FontDefinitions {
  std::vector<FontSource> fonts;
  std::vector<std::string> proportional;
  std::vector<std::string> monospace;

  // The library's defaults: its built-in font heading both families.
  static FontDefinitions library_defaults();
  const FontSource* find(const std::string& name) const;
};

// The sizes (points) baked for each family.
inline constexpr float kBakedFontSizes[] = {7, 8, 9, 10, 11, 12, 12.5f, 13, 14, 15, 16, 18, 20, 24};

// JetBrains Mono Regular, embedded into the program at build time.
std::span<const std::uint8_t> editor_font_bytes();

// Droid Sans Fallback (Han, kana, Hangul and more), embedded at build time; the on-demand
// fallback of both families.
std::span<const std::uint8_t> fallback_font_bytes();

// DejaVu Sans (Hebrew, Arabic, symbols such as ☃ and more), embedded at build time; the
// on-demand fallback after Droid Sans Fallback, for what that lacks.
std::span<const std::uint8_t> script_fallback_font_bytes();

// The glyph ranges baked: ASCII, Latin-1 and the symbols the editor's texts use
// (· … ↓ ✓ ▶ ■ × ⋯ → — − ● ∞ ≤ ≥ and their neighbours). Zero-terminated pairs.
const ImWchar* editor_glyph_ranges();

// Starts from the library's default definitions, adds `font_bytes` as "kovra_default" (scale 1,
// no offset; replacing a font of that name) and puts it first in both families, followed by the
// on-demand fallback fonts "kovra_fallback" and "kovra_fallback_scripts".
void install_font(GuiContext& context, std::span<const std::uint8_t> font_bytes);

// The font of `family` baked nearest to `size_points`, of the current context (inside a pass).
ImFont* gui_font(FontFamily family, float size_points);

}  // namespace kovra::gui
