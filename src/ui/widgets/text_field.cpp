#include "src/ui/widgets/text_field.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>

#include "src/ui/widgets/palette.hpp"

namespace quorvane {
namespace {

// What the field's callback works with: the string that is the buffer, its text before this
// frame's edit, and the longest text an edit may leave.
struct FieldBuffer {
  std::string* text;
  std::string before;
  std::size_t max_bytes;
  bool refused = false;
};

int field_callback(ImGuiInputTextCallbackData* data) {
  auto* field = static_cast<FieldBuffer*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    // The library asks for room as the text grows; the string is the buffer.
    field->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = field->text->data();
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    const auto length = static_cast<std::size_t>(data->BufTextLen);
    if (length > field->max_bytes && length > field->before.size()) {
      // The whole edit goes (a paste is not cut somewhere in the middle); the caret goes back
      // to where the inserted text began.
      const std::string& before = field->before;
      const int grown = data->BufTextLen - static_cast<int>(before.size());
      auto caret = static_cast<std::size_t>(std::max(0, data->CursorPos - grown));
      caret = std::min(caret, before.size());
      while (caret > 0 && caret < before.size() &&
             (static_cast<unsigned char>(before[caret]) & 0xC0) == 0x80) {
        --caret;  // to the start of a character
      }
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, before.data(), before.data() + before.size());
      data->CursorPos = data->SelectionStart = data->SelectionEnd = static_cast<int>(caret);
      field->refused = true;
    }
  }
  return 0;
}

// While a drop-down list or menu is open, the GUI library lets a click elsewhere only close it.
// A click on this field does that too, and the field then takes the keyboard on the next
// frame: typed text goes where the user clicked, not to the window's Space and note keys.
void take_keyboard_after_popup_click() {
  if (ImGui::IsItemActive() || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return;
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  // Not when a dialog (modal) blocks the field or the list lies over it.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) return;
  // Activated as the keyboard's Tab would (the library's focus request by navigation does not
  // survive the frame in which the list closes).
  ImGuiContext& g = *GImGui;
  g.NavNextActivateId = ImGui::GetItemID();
  g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

bool edit_field(const char* id, const char* hint, FieldBuffer& field) {
  std::string& text = *field.text;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, im_colour(kViewBackground));
  constexpr ImGuiInputTextFlags kFlags =
      ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
  const bool changed =
      hint != nullptr
          ? ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, kFlags,
                                     field_callback, &field)
          : ImGui::InputText(id, text.data(), text.capacity() + 1, kFlags, field_callback, &field);
  ImGui::PopStyleColor();
  take_keyboard_after_popup_click();
  return changed;
}

}  // namespace

bool string_field(const char* id, const char* hint, std::string& text) {
  FieldBuffer field{&text, {}, std::numeric_limits<std::size_t>::max()};
  return edit_field(id, hint, field);
}

bool bounded_string_field(const char* id, const char* hint, std::string& text,
                          std::size_t max_bytes, bool& refused) {
  FieldBuffer field{&text, text, max_bytes};
  const bool changed = edit_field(id, hint, field);
  refused = field.refused;
  return changed;
}

}  // namespace quorvane
