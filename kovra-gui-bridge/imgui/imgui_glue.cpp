// What our configuration of the GUI library needs defined once: the thread-local current context,
// the throwing check and the item hooks.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kovra-gui-bridge/imgui/item_hooks.hpp"

thread_local constinit ImGuiContext* kovra_imgui_current_context = nullptr;

namespace kovra::gui {

void imgui_assert_failed(const char* expr, const char* file, int line) {
  throw GuiAssertError(std::string("GUI check failed: ") + expr + " (" + file + ":" +
                       std::to_string(line) + ")");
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
