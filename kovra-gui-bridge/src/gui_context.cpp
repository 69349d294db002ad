#include "kovra-gui-bridge/src/gui_context.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace kovra::gui {

namespace {

thread_local GuiContext* t_current = nullptr;

constexpr float kDefaultFontSize = 13.0f;

bool valid_scale(float s) {
  return std::isfinite(s) && s > 0.0f;
}

// The library's caret is shown for the first 0.8 s of every 1.2 s (and while its timer, reset
// by each edit, is still negative).
constexpr double kCaretPeriod = 1.2;
constexpr double kCaretShown = 0.8;
// The redraw lands this much after the change, so the pass's timer is past it.
constexpr double kCaretMargin = 0.002;

bool mouse_or_key_held(const ImGuiIO& io) {
  for (bool down : io.MouseDown) {
    if (down) return true;
  }
  for (int i = 0; i < kGuiKeyCount; ++i) {
    if (io.KeysDown[i]) return true;
  }
  return false;
}

// Only the caret of a focused text field changes by itself (a held button or key makes the
// library act every frame: selecting by drag, key repeat).
bool only_caret_moves(const ImGuiContext& g) {
  return text_field_focused(g) && !mouse_or_key_held(g.IO);
}

// A window that appeared this pass (a tooltip, a popup, a combo's list) is measured first and
// shown on a later pass: that pass must come even when nothing else changes.
bool windows_settling(const ImGuiContext& g) {
  for (const ImGuiWindow* window : g.Windows) {
    if (window->Active &&
        (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 ||
         window->HiddenFramesForRenderOnly > 0)) {
      return true;
    }
  }
  return false;
}

// Escape closes the topmost open popup (a drop-down list, a menu), as it does in any desktop
// program; the library does so only with keyboard navigation on, which would also give Space,
// Enter and the arrow keys to the widgets. A dialog (modal) stays, and a text field that holds
// the keyboard (a title being edited) takes the key itself.
void close_popup_on_escape(ImGuiContext& g) {
  if (g.OpenPopupStack.Size == 0 || g.ActiveId != 0) return;
  if (!ImGui::IsKeyPressedMap(ImGuiKey_Escape, false)) return;
  const ImGuiWindow* top = g.OpenPopupStack.back().Window;
  if (top != nullptr && (top->Flags & ImGuiWindowFlags_Modal) != 0) return;
  ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
}

// The on-demand characters, runs of consecutive ones as one range each, are baked from every
// font of a family: the editor font draws those it has (Greek, Cyrillic, ...) beyond the
// editor's ranges, the on-demand fonts only the rest (the first font holding a glyph wins).
void fill_glyph_ranges(const std::vector<ImWchar>& on_demand,
                       std::vector<ImWchar>& on_demand_ranges,
                       std::vector<ImWchar>& editor_ranges) {
  on_demand_ranges.clear();
  for (ImWchar c : on_demand) {
    if (!on_demand_ranges.empty() && on_demand_ranges.back() + 1 == c) {
      on_demand_ranges.back() = c;
    } else {
      on_demand_ranges.insert(on_demand_ranges.end(), {c, c});
    }
  }
  editor_ranges.clear();
  for (const ImWchar* range = editor_glyph_ranges(); range[0] != 0; ++range) {
    editor_ranges.push_back(*range);
  }
  editor_ranges.insert(editor_ranges.end(), on_demand_ranges.begin(), on_demand_ranges.end());
  editor_ranges.push_back(0);
  on_demand_ranges.push_back(0);
}

// One font of a family at one size, merged into the font before it unless it is the first.
ImFont* add_font(ImFontAtlas* atlas, const FontSource& source, const std::string& name, float size,
                 float pixels_per_point, bool merge, const ImWchar* ranges) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  config.MergeMode = merge;
  config.SizePixels = size * pixels_per_point * source.scale;
  config.GlyphOffset.y = source.y_offset * pixels_per_point;
  // Glyphs of the on-demand fonts are mostly wide ideographs: no horizontal oversampling,
  // which halves their room in the atlas.
  config.OversampleH = source.on_demand ? 1 : 2;
  config.OversampleV = 1;
  std::snprintf(config.Name, sizeof(config.Name), "%s %.1fpt", name.c_str(),
                static_cast<double>(size));
  if (source.bytes.empty()) return atlas->AddFontDefault(&config);
  // The atlas only reads the data (it does not own it).
  return atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(source.bytes.data()),
                                     static_cast<int>(source.bytes.size()), config.SizePixels,
                                     &config, ranges);
}

}  // namespace

bool popup_open(const ImGuiContext& g) {
  return g.OpenPopupStack.Size > 0;
}

bool text_field_focused(const ImGuiContext& g) {
  return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

std::optional<double> caret_blink_delay(const ImGuiContext& g) {
  if (!g.IO.ConfigInputTextCursorBlink) return std::nullopt;
  const double timer = g.InputTextState.CursorAnim;
  const double phase = timer <= 0.0 ? timer : std::fmod(timer, kCaretPeriod);
  const double until = phase <= kCaretShown ? kCaretShown - phase : kCaretPeriod - phase;
  return until + kCaretMargin;
}

GuiContext* GuiContext::current() {
  return t_current;
}

GuiContext::GuiContext() : fonts_(FontDefinitions::library_defaults()) {
  create_imgui();
}

void GuiContext::create_imgui() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendRendererName = "kovra_gui_bridge";
  io.BackendPlatformName = "kovra_gui_bridge";
  InputAdapter::configure(io);
  ImGui::StyleColorsDark();
  ImGui::SetCurrentContext(previous);
  fonts_dirty_ = true;
  baked_.clear();
  has_on_demand_ = false;
  coverage_ = {};
}

GuiContext::~GuiContext() {
  ImGui::DestroyContext(context_);
}

ImGuiStyle& GuiContext::style() {
  return context_->Style;
}

void GuiContext::set_font_definitions(FontDefinitions definitions) {
  fonts_ = std::move(definitions);
  fonts_dirty_ = true;
}

ImFont* GuiContext::font(FontFamily family, float size_points) const {
  ImFont* best = nullptr;
  float best_distance = std::numeric_limits<float>::infinity();
  for (const BakedFont& baked : baked_) {
    if (baked.family != family) continue;
    const float distance = std::fabs(baked.size - size_points);
    if (distance < best_distance) {
      best = baked.font;
      best_distance = distance;
    }
  }
  return best;
}

TextureId GuiContext::create_texture(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
  TextureId id = new_texture_id();
  pending_textures_.set.push_back(TextureSet{id, true, 0, 0, width, height,
                                             std::vector<std::uint8_t>(rgba.begin(), rgba.end())});
  return id;
}

void GuiContext::update_texture(TextureId id, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height, std::span<const std::uint8_t> rgba) {
  pending_textures_.set.push_back(TextureSet{id, false, x, y, width, height,
                                             std::vector<std::uint8_t>(rgba.begin(), rgba.end())});
}

void GuiContext::free_texture(TextureId id) {
  pending_textures_.free.push_back(id);
}

void GuiContext::bake_fonts(float pixels_per_point) {
  // The library's font building keeps process-wide scratch state (the decompressor of its built-in
  // font, the builder table), so two contexts must not build at the same time.
  static std::mutex build_mutex;
  std::lock_guard lock(build_mutex);
  ImFontAtlas* atlas = context_->IO.Fonts;
  atlas->Clear();
  // The atlas is as tall as its glyphs need, not the next power of two: with ideographs baked it
  // is large, and every re-bake converts, copies and uploads all of it.
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  baked_.clear();
  has_on_demand_ = false;
  fill_glyph_ranges(on_demand_, on_demand_ranges_, editor_ranges_);
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    // Families with the same fonts share their baked fonts.
    if (family == FontFamily::Monospace && fonts_.monospace == fonts_.proportional) {
      const std::size_t count = baked_.size();
      for (std::size_t i = 0; i < count; ++i) {
        baked_.push_back({FontFamily::Monospace, baked_[i].size, baked_[i].font});
      }
      break;
    }
    bake_family(atlas, family, pixels_per_point);
  }
  upload_atlas(atlas);
  baked_scale_ = pixels_per_point;
  fonts_dirty_ = false;
  ImFont* fallback = font(FontFamily::Proportional, kDefaultFontSize);
  context_->IO.FontDefault = fallback;
  coverage_ = {fallback, font(FontFamily::Monospace, kDefaultFontSize)};
}

// Every size of one family, each the family's fonts merged into one (the first font holding a
// glyph wins).
void GuiContext::bake_family(ImFontAtlas* atlas, FontFamily family, float pixels_per_point) {
  const auto& names = family == FontFamily::Proportional ? fonts_.proportional : fonts_.monospace;
  for (float size : kBakedFontSizes) {
    ImFont* font = nullptr;
    for (const std::string& name : names) {
      const FontSource* source = fonts_.find(name);
      if (source == nullptr) continue;
      has_on_demand_ = has_on_demand_ || source->on_demand;
      if (source->on_demand && on_demand_.empty()) continue;
      const ImWchar* ranges = source->on_demand ? on_demand_ranges_.data() : editor_ranges_.data();
      ImFont* added =
          add_font(atlas, *source, name, size, pixels_per_point, font != nullptr, ranges);
      if (font == nullptr) font = added;
    }
    if (font != nullptr) baked_.push_back({family, size, font});
  }
}

// The atlas's pixels as a new texture, in place of the one it had.
void GuiContext::upload_atlas(ImFontAtlas* atlas) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  const TextureId id = new_texture_id();
  if (atlas_texture_ != 0) pending_textures_.free.push_back(atlas_texture_);
  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  pending_textures_.set.push_back(TextureSet{id, true, 0, 0, static_cast<std::uint32_t>(width),
                                             static_cast<std::uint32_t>(height),
                                             std::vector<std::uint8_t>(pixels, pixels + bytes)});
  atlas->SetTexID(id);
  atlas->ClearTexData();
  atlas_texture_ = id;
}

void GuiContext::prepare_fonts(float pixels_per_point) {
  if (!valid_scale(pixels_per_point)) return;  // the pass bakes at its own fallback scale
  if (fonts_dirty_ || pixels_per_point != baked_scale_) bake_fonts(pixels_per_point);
}

void GuiContext::begin_frame(FrameInput input) {
  previous_imgui_ = ImGui::GetCurrentContext();
  previous_current_ = t_current;
  ImGui::SetCurrentContext(context_);
  t_current = this;
  previous_listener_ = set_char_listener(this);
  ImGuiIO& io = context_->IO;
  const float ppp = valid_scale(input.pixels_per_point) ? input.pixels_per_point : 1.0f;
  pixels_per_point_ = ppp;
  io.DisplaySize = ImVec2(std::max(input.width, 0.0f), std::max(input.height, 0.0f));
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  double delta = last_time_ ? input.time - *last_time_ : 1.0 / 60.0;
  if (!(delta > 0.0)) delta = 1e-6;  // a clock that stood still or went back
  last_time_ = input.time;
  io.DeltaTime = static_cast<float>(delta);
  prepare_fonts(ppp);
  clear_pass_chars();
  // Fonts are baked in pixels; drawn at 1/ppp they come out at their size in points.
  io.FontGlobalScale = 1.0f / ppp;
  input_.push(std::move(input.events));
  input_.feed(io);
  hovered_files_ = std::move(input.hovered_files);
  dropped_files_ = std::move(input.dropped_files);
  redraw_after_.reset();
  check_after_.reset();
  ImGui::NewFrame();
  close_popup_on_escape(*context_);
}

void GuiContext::request_redraw_after(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  redraw_after_ = redraw_after_ ? std::min(*redraw_after_, seconds) : seconds;
}

void GuiContext::request_check_after(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  check_after_ = check_after_ ? std::min(*check_after_, seconds) : seconds;
}

PaintFrame GuiContext::end_frame() {
  ImGui::Render();
  PaintFrame frame;
  frame.pixels_per_point = pixels_per_point_;
  const ImDrawData* data = ImGui::GetDrawData();
  if (data != nullptr && data->Valid) {
    frame.display_pos[0] = data->DisplayPos.x;
    frame.display_pos[1] = data->DisplayPos.y;
    frame.display_size[0] = data->DisplaySize.x;
    frame.display_size[1] = data->DisplaySize.y;
    frame.lists.reserve(static_cast<std::size_t>(data->CmdListsCount));
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      PaintList& out = frame.lists.emplace_back();
      out.vertices.resize(static_cast<std::size_t>(list->VtxBuffer.Size));
      if (!out.vertices.empty()) {
        std::memcpy(out.vertices.data(), list->VtxBuffer.Data,
                    out.vertices.size() * sizeof(ImDrawVert));
      }
      out.indices.assign(list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;  // the editor registers none
        out.commands.push_back(
            PaintCommand{{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w},
                         cmd.GetTexID(),
                         cmd.IdxOffset,
                         cmd.VtxOffset,
                         cmd.ElemCount});
      }
    }
  }
  take_pass_chars();
  frame.textures = std::move(pending_textures_);
  pending_textures_ = TextureChanges{};
  frame.text_input = text_field_focused();
  frame.popup_open = popup_open(*context_);
  if (wants_redraw() || windows_settling(*context_)) {
    request_redraw_after(0.0);
  } else if (frame.text_input) {
    if (const auto blink = caret_blink_delay(*context_)) request_redraw_after(*blink);
  }
  frame.redraw_after = redraw_after_;
  frame.check_after = check_after_;
  leave();
  return frame;
}

void GuiContext::char_decoded(unsigned int codepoint) {
  if (!has_on_demand_ || codepoint > 0xFFFF || pass_bits_[codepoint]) return;
  const auto c = static_cast<ImWchar>(codepoint);
  if (!on_demand_asked_[c]) {
    // Every size of a family is baked from the same characters: one font of each tells.
    bool baked = true;
    for (const ImFont* sample : coverage_) {
      baked = baked && sample != nullptr && sample->FindGlyphNoFallback(c) != nullptr;
    }
    if (baked) return;
  }
  pass_bits_.set(c);
  pass_chars_.push_back(c);
}

void GuiContext::take_pass_chars() {
  const bool grew = std::any_of(pass_chars_.begin(), pass_chars_.end(),
                                [&](ImWchar c) { return !on_demand_asked_[c]; });
  if (grew) {
    std::vector<ImWchar> wanted = on_demand_;
    wanted.insert(wanted.end(), pass_chars_.begin(), pass_chars_.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() > kMaxOnDemandChars) {
      // Too many to keep them all: start over from what this pass showed. Characters beyond
      // the limit stay asked for (so they do not trigger a re-bake every pass) but unbaked.
      on_demand_asked_.reset();
      wanted = pass_chars_;
      std::sort(wanted.begin(), wanted.end());
      wanted.resize(std::min(wanted.size(), kMaxOnDemandChars));
    }
    for (ImWchar c : pass_chars_) on_demand_asked_.set(c);
    on_demand_ = std::move(wanted);
    fonts_dirty_ = true;
    request_redraw_after(0.0);
  }
  clear_pass_chars();
}

void GuiContext::clear_pass_chars() {
  for (ImWchar c : pass_chars_) pass_bits_.reset(c);
  pass_chars_.clear();
}

void GuiContext::leave() {
  set_char_listener(previous_listener_);
  previous_listener_ = nullptr;
  ImGui::SetCurrentContext(previous_imgui_);
  t_current = previous_current_;
  previous_imgui_ = nullptr;
  previous_current_ = nullptr;
}

void GuiContext::abandon_pass() {
  // Close what the failed pass left open, so the next pass starts clean; if even that fails,
  // start over with a fresh library context (its textures are released with the next frame).
  try {
    if (ImGui::GetCurrentContext() != context_) ImGui::SetCurrentContext(context_);
    if (context_->WithinFrameScope) {
      if (context_->LogEnabled) {
        context_->LogEnabled = false;
        context_->LogBuffer.clear();
      }
      ImGui::ErrorCheckEndFrameRecover(nullptr, nullptr);
      ImGui::EndFrame();
    }
  } catch (...) {
    ImGui::DestroyContext(context_);
    context_ = nullptr;
    if (atlas_texture_ != 0) pending_textures_.free.push_back(atlas_texture_);
    atlas_texture_ = 0;
    ImGui::SetCurrentContext(nullptr);
    create_imgui();
  }
  leave();
}

Result<PaintFrame> GuiContext::run_pass(FrameInput input, const std::function<void()>& ui) {
  try {
    begin_frame(std::move(input));
    ui();
    return end_frame();
  } catch (const std::exception& e) {
    abandon_pass();
    return Error{e.what()};
  } catch (...) {
    abandon_pass();
    return Error{"unknown failure in the GUI pass"};
  }
}

bool GuiContext::wants_redraw() const {
  return input_.has_pending() || (context_->ActiveId != 0 && !only_caret_moves(*context_));
}

}  // namespace kovra::gui
