/*
 * Drives a real GUI context without a GPU by queueing scripted input as bridge events and handing
 * them, with the scripted size, scale, clock and files, to one pass per frame call. The harness
 * registers itself as the context's item listener, so each pass refills the item list through
 * item_added and item_info, and decode_texts rebuilds the drawn strings from the paint lists once
 * end_frame returns. All read-back methods look at the last pass only, and input queued between
 * frames reaches the next frame call.
 */
#include "tests/support/gui_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "kovra-gui-bridge/src/font.hpp"

namespace kovra::gui::testing {

GuiHarness::GuiHarness(float width, float height, float scale, bool editor_font)
    : width_(width), height_(height), scale_(scale) {
  // Installing the font before any pass means decoded glyphs come from its atlas; the destructor
  // clears the listener again, so the context keeps no pointer to a destroyed harness.
  if (editor_font) install_font(context_, editor_font_bytes());
  set_item_listener(context_.imgui(), this);
}

GuiHarness::~GuiHarness() {
  set_item_listener(context_.imgui(), nullptr);
}

ImGuiIO& GuiHarness::io() {
  return context_.imgui()->IO;
}

void GuiHarness::push(GuiEvent event) {
  pending_.push_back(std::move(event));
}

void GuiHarness::move_to(float x, float y) {
  pointer_x_ = x;
  pointer_y_ = y;
  push(PointerMovedEvent{x, y, std::nullopt});
}

// Press and release use the position of the last move_to, so a press before any move lands at (0,
// 0).
void GuiHarness::press(PointerButton button) {
  push(PointerButtonEvent{pointer_x_, pointer_y_, button, true, modifiers});
}

void GuiHarness::release(PointerButton button) {
  push(PointerButtonEvent{pointer_x_, pointer_y_, button, false, modifiers});
}

void GuiHarness::click(float x, float y, PointerButton button) {
  move_to(x, y);
  press(button);
  release(button);
}

void GuiHarness::drag(float x0, float y0, float x1, float y1, int steps) {
  move_to(x0, y0);
  press();
  // With steps 4 from (0, 0) to (100, 0) the pointer passes 25, 50, 75 and 100 before the release;
  // with steps zero or less the loop never runs and the release happens at the start point.
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_to(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
  }
  release();
}

void GuiHarness::key(GuiKey key, bool pressed) {
  push(KeyEvent{key, pressed, false, modifiers});
}

void GuiHarness::tap(GuiKey k) {
  key(k, true);
  key(k, false);
}

void GuiHarness::type(std::string_view text) {
  push(TextEvent{std::string(text)});
}

void GuiHarness::wheel(float dx_points, float dy_points) {
  push(WheelEvent{dx_points, dy_points, modifiers});
}

void GuiHarness::pointer_gone() {
  push(PointerGoneEvent{});
}

const PaintFrame& GuiHarness::frame(const std::function<void()>& ui) {
  // Cleared first so items() shows only what this pass reported.
  items_.clear();
  FrameInput input;
  input.width = width_;
  input.height = height_;
  input.pixels_per_point = scale_;
  input.time = time_;
  input.events = std::move(pending_);
  // A moved-from vector's contents are unspecified, so it is emptied explicitly before new input
  // is queued.
  pending_.clear();
  // Hovered files are copied and stay set for every frame, while dropped files are taken out and
  // reach only this frame.
  input.hovered_files = hovered_files;
  input.dropped_files = std::exchange(dropped_files_, {});
  // The clock advances after it is read, so the first frame sees time 0 and the second 1/60 s.
  time_ += frame_step_;
  std::string failure;
  try {
    context_.begin_frame(std::move(input));
    ui();
    paint_ = context_.end_frame();
    texts_ = decode_texts();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // abandon_pass lets the next frame begin again; ADD_FAILURE records the failure without stopping
  // the test, and the returned paint data may then still be the previous pass's.
  if (!failure.empty()) {
    context_.abandon_pass();
    ADD_FAILURE() << "GUI pass failed: " << failure;
  }
  return paint_;
}

void GuiHarness::frames(int count, const std::function<void()>& ui) {
  for (int i = 0; i < count; ++i) frame(ui);
}

void GuiHarness::run_until_idle(const std::function<void()>& ui, int limit) {
  frame(ui);
  // With limit 100 this makes at most 100 passes while input is pending, plus the final one, and
  // at least two passes even when nothing is queued.
  for (int i = 1; i < limit && context_.input_pending(); ++i) frame(ui);
  frame(ui);
}

namespace {

struct GlyphInfo {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

void append_utf8(std::string& out, unsigned c) {
  char buffer[5] = {};
  ImTextCharToUtf8(buffer, c);
  out += buffer;
}

}  // namespace

// Text is read back from the draw lists: every glyph quad samples the atlas rectangle of exactly
// one glyph, so its texture coordinates name the character; quads on one line in drawing order
// form a run, and the gaps between them (spaces are not drawn) are counted in space advances.
std::vector<std::string> GuiHarness::decode_texts() const {
  // Keyed by a glyph's top-left texture coordinate; emplace keeps the first font's glyph when two
  // share that corner.
  std::map<std::pair<float, float>, GlyphInfo> glyphs;
  for (const ImFont* font : context_.imgui()->IO.Fonts->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible)
        glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), GlyphInfo{font, &glyph});
    }
  }
  std::vector<std::string> runs;
  for (const PaintList& list : paint_.lists) {
    const auto& v = list.vertices;
    bool in_run = false;
    float run_y = 0, run_end = 0, run_space = 0;
    // A quad is four vertices with texture corners top-left, top-right, bottom-right, bottom-left;
    // on any mismatch the scan moves on by one vertex, so quads that start off alignment are still
    // found.
    for (std::size_t i = 0; i + 3 < v.size();) {
      auto found = glyphs.find(std::make_pair(v[i].u, v[i].v));
      const ImFontGlyph* g = found != glyphs.end() ? found->second.glyph : nullptr;
      if (g == nullptr || v[i + 1].u != g->U1 || v[i + 1].v != g->V0 || v[i + 2].u != g->U1 ||
          v[i + 2].v != g->V1 || v[i + 3].u != g->U0 || v[i + 3].v != g->V1 || g->X1 <= g->X0) {
        ++i;
        continue;
      }
      // Scale is drawn width over the glyph's box width; pen and line remove the glyph's offset. A
      // glyph with X0 1 and X1 7 drawn from x 101 to 113 gives scale 2 and pen 99.
      const float scale = (v[i + 1].x - v[i].x) / (g->X1 - g->X0);
      const float pen = v[i].x - g->X0 * scale;
      const float line = v[i].y - g->Y0 * scale;
      const ImFontGlyph* space = found->second.font->FindGlyphNoFallback(' ');
      const float space_advance = (space != nullptr ? space->AdvanceX : g->AdvanceX) * scale;
      // A glyph continues the run when it sits on the same line within half a point, starts no
      // more than half a point back and the gap is under eight spaces; run_end 50, pen 62, space 6
      // adds two spaces.
      if (in_run && std::fabs(line - run_y) < 0.5f && pen >= run_end - 0.5f &&
          pen - run_end < 8 * run_space) {
        const long spaces = std::lround((pen - run_end) / run_space);
        runs.back().append(static_cast<std::size_t>(std::max(0L, spaces)), ' ');
      } else {
        runs.emplace_back();
      }
      append_utf8(runs.back(), g->Codepoint);
      in_run = true;
      run_y = line;
      run_end = pen + g->AdvanceX * scale;
      // A zero space advance would divide by zero in the next gap, so 1 is used instead.
      run_space = space_advance > 0 ? space_advance : 1.0f;
      i += 4;
    }
  }
  return runs;
}

std::optional<HarnessItem> GuiHarness::item(std::string_view label) const {
  for (const auto& item : items_) {
    if (item.label == label) return item;
  }
  return std::nullopt;
}

bool GuiHarness::drew_text(std::string_view text) const {
  // An empty text is never reported as drawn.
  if (text.empty()) return false;
  // Items side by side in a row decode into one run, several spaces apart; within a run a text
  // counts where such a gap, or the run's end, bounds it on both sides.
  constexpr std::string_view kGap = "  ";
  const auto whole_at = [&](std::string_view run, std::size_t at) {
    const std::size_t end = at + text.size();
    const bool open =
        at == 0 || (at >= kGap.size() && run.substr(at - kGap.size(), kGap.size()) == kGap);
    const bool close = end == run.size() || run.substr(end, kGap.size()) == kGap;
    return open && close;
  };
  for (const std::string& run : texts_) {
    // Searching again from at + 1 tries every occurrence: for "1" in "12  1", position 0 fails
    // because "2" follows, position 4 passes at the run's end.
    for (std::size_t at = run.find(text); at != std::string::npos; at = run.find(text, at + 1)) {
      if (whole_at(run, at)) return true;
    }
  }
  return false;
}

bool GuiHarness::drew_text_containing(std::string_view part) const {
  return std::any_of(texts_.begin(), texts_.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

std::vector<gpu::UiVertex> GuiHarness::vertices() const {
  std::vector<gpu::UiVertex> out;
  for (const auto& list : paint_.lists) {
    out.insert(out.end(), list.vertices.begin(), list.vertices.end());
  }
  return out;
}

std::size_t GuiHarness::count_vertices_with_colour(std::uint32_t rgba) const {
  std::size_t count = 0;
  for (const auto& list : paint_.lists) {
    for (const auto& v : list.vertices) count += v.rgba == rgba ? 1 : 0;
  }
  return count;
}

// Both hooks may arrive for an id in either order; whichever comes first creates the entry and the
// other fills in its half, and a repeated id within a pass keeps one entry with the latest values.
void GuiHarness::item_added(const ImRect& rect, ImGuiID id) {
  for (auto& item : items_) {
    if (item.id == id) {
      item.rect = rect;
      return;
    }
  }
  items_.push_back(HarnessItem{id, rect, {}, 0});
}

void GuiHarness::item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  for (auto& item : items_) {
    if (item.id == id) {
      item.label = label != nullptr ? label : "";
      item.status = flags;
      return;
    }
  }
  items_.push_back(HarnessItem{id, ImRect(), label != nullptr ? label : "", flags});
}

}  // namespace kovra::gui::testing
