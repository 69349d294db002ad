// What our configuration of the GUI library needs defined once: the thread-local current context,
// the throwing check, the item hooks and the character hook.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kovra-gui-bridge/imgui/char_hooks.hpp"
#include "kovra-gui-bridge/imgui/item_hooks.hpp"

thread_local constinit ImGuiContext* kovra_imgui_current_context = nullptr;

namespace {

thread_local constinit kovra::gui::CharListener* t_char_listener = nullptr;

}  // namespace

// The decoder the library's draw code calls (imgui_draw_hooked.cpp renames its calls to this).
int kovra_imgui_text_char_from_utf8(unsigned int* out_char, const char* in_text,
                                    const char* in_text_end) {
  const int length = ImTextCharFromUtf8(out_char, in_text, in_text_end);
  if (t_char_listener != nullptr && length > 0) t_char_listener->char_decoded(*out_char);
  return length;
}

namespace kovra::gui {

void imgui_assert_failed(const char* expr, const char* file, int line) {
  throw GuiAssertError(std::string("GUI check failed: ") + expr + " (" + file + ":" +
                       std::to_string(line) + ")");
}

CharListener* set_char_listener(CharListener* listener) {
  CharListener* previous = t_char_listener;
  t_char_listener = listener;
  return previous;
}

void set_item_listener(ImGuiContext* context, ItemListener* listener) {
  context->TestEngine = listener;
  context->TestEngineHookItems = listener != nullptr;
}

}  // namespace kovra::gui

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  if (auto* listener = static_cast<kovra::gui::ItemListener*>(ctx->TestEngine)) {
    listener->item_added(bb, id);
  }
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  if (auto* listener = static_cast<kovra::gui::ItemListener*>(ctx->TestEngine)) {
    listener->item_info(id, label, flags);
  }
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) {
  return nullptr;
}
