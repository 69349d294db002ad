// Listener for the GUI library's per-item hooks: the headless test harness reads back which items
// a pass laid out (rectangle, id, label, status) through it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace kovra::gui {

class ItemListener {
 public:
  virtual ~ItemListener() = default;
  virtual void item_added(const ImRect& rect, ImGuiID id) = 0;
  virtual void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) = 0;
};

// Attaches (or with nullptr detaches) a listener to a context; it must outlive the attachment.
void set_item_listener(ImGuiContext* context, ItemListener* listener);

}  // namespace kovra::gui
