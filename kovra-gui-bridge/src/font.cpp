/*
 * Supplies the fonts embedded at build time and the editor's glyph ranges, and builds the font
 * definitions a GUI context bakes from. library_defaults gives one built-in font heading both
 * families. install_font starts from those defaults, puts the editor font and the two on-demand
 * fallbacks at the head of each family in a fixed order, and hands the result to the context,
 * which marks its fonts for re-baking. gui_font looks up a baked font of whichever context is
 * current on the calling thread.
 */
#include "kovra-gui-bridge/src/font.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kovra-gui-bridge/src/gui_context.hpp"

extern const unsigned char kovra_editor_font[];
extern const std::size_t kovra_editor_font_size;
extern "C" const unsigned char kovra_fallback_font[];
extern "C" const unsigned char kovra_fallback_font_end[];
extern "C" const unsigned char kovra_script_fallback_font[];
extern "C" const unsigned char kovra_script_fallback_font_end[];

namespace kovra::gui {

namespace {

constexpr const char* kDefaultFontName = "kovra_default";
constexpr const char* kLibraryFontName = "imgui_default";
constexpr const char* kFallbackFontName = "kovra_fallback";
constexpr const char* kScriptFallbackFontName = "kovra_fallback_scripts";

}  // namespace

FontDefinitions FontDefinitions::library_defaults() {
  FontDefinitions defs;
  defs.fonts.push_back(FontSource{kLibraryFontName, {}, 1.0f, 0.0f});
  defs.proportional = {kLibraryFontName};
  defs.monospace = {kLibraryFontName};
  return defs;
}

// A linear search where the first font of a matching name wins; returns null for an unknown name,
// and bake_family skips such names.
const FontSource* FontDefinitions::find(const std::string& name) const {
  for (const auto& font : fonts) {
    if (font.name == name) return &font;
  }
  return nullptr;
}

std::span<const std::uint8_t> editor_font_bytes() {
  return {kovra_editor_font, kovra_editor_font_size};
}

std::span<const std::uint8_t> fallback_font_bytes() {
  // The size of the span is the distance between the start and end symbols.
  return {kovra_fallback_font, kovra_fallback_font_end};
}

std::span<const std::uint8_t> script_fallback_font_bytes() {
  return {kovra_script_fallback_font, kovra_script_fallback_font_end};
}

const ImWchar* editor_glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // ASCII and Latin-1 (· × ² included)
      0x0100, 0x017F,  // Latin Extended-A, for clip names
      0x2010, 0x205E,  // punctuation: — – … ‹ ›
      0x2190, 0x21FF,  // arrows: ← ↑ → ↓
      0x2200, 0x22FF,  // mathematical operators: − ∞ ≤ ≥ ≠ ⋯
      0x25A0, 0x25FF,  // geometric shapes: ■ ▶ ●
      0x2700, 0x27BF,  // dingbats: ✓
      0xFFFD, 0xFFFD,  // replacement character
      0,
  };
  return ranges;
}

void install_font(GuiContext& context, std::span<const std::uint8_t> font_bytes) {
  FontDefinitions defs = FontDefinitions::library_defaults();
  // This order decides which font draws a glyph, since the first font in a family that holds it
  // wins.
  const std::vector<std::string> ours{kDefaultFontName, kFallbackFontName, kScriptFallbackFontName};
  const auto is_ours = [&](const std::string& name) {
    return std::find(ours.begin(), ours.end(), name) != ours.end();
  };
  // Drops any font already carrying one of these names, so find cannot return an older entry.
  std::erase_if(defs.fonts, [&](const FontSource& f) { return is_ours(f.name); });
  defs.fonts.push_back(FontSource{kDefaultFontName, font_bytes, 1.0f, 0.0f});
  defs.fonts.push_back(FontSource{kFallbackFontName, fallback_font_bytes(), 1.0f, 0.0f, true});
  defs.fonts.push_back(
      FontSource{kScriptFallbackFontName, script_fallback_font_bytes(), 1.0f, 0.0f, true});
  // For example, {"imgui_default"} becomes {"kovra_default", "kovra_fallback",
  // "kovra_fallback_scripts", "imgui_default"}; names of ours already in the family are skipped,
  // so none appears twice.
  for (auto* family : {&defs.proportional, &defs.monospace}) {
    std::vector<std::string> ordered = ours;
    for (auto& name : *family) {
      if (!is_ours(name)) ordered.push_back(std::move(name));
    }
    *family = std::move(ordered);
  }
  context.set_font_definitions(std::move(defs));
}

ImFont* gui_font(FontFamily family, float size_points) {
  GuiContext* context = GuiContext::current();
  // Null outside a pass, because current is set only between begin_frame and leave; also null when
  // nothing of that family has been baked.
  return context != nullptr ? context->font(family, size_points) : nullptr;
}

}  // namespace kovra::gui
