/*
 * Lets the GUI library's text inputs edit a std::string directly: the string's own storage is
 * handed over as the buffer and grown through the library's resize callback, on the view
 * background colour pushed around the call.
 */
#include "src/ui/text_field.hpp"

#include <imgui.h>

#include "src/ui/palette.hpp"

namespace quorvane {
namespace {

// The library asks for room as the text grows; the string is the buffer.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    // Resizing may move the storage, so Buf is pointed at the new data.
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

bool string_field(const char* id, const char* hint, std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_FrameBg, im_colour(kViewBackground));
  // capacity() + 1 counts the terminator std::string keeps past its capacity, so the library sees
  // the whole storage.
  const bool changed =
      hint != nullptr
          ? ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                     ImGuiInputTextFlags_CallbackResize, grow_string, &text)
          : ImGui::InputText(id, text.data(), text.capacity() + 1,
                             ImGuiInputTextFlags_CallbackResize, grow_string, &text);
  // Popped after either branch so the style stack stays balanced.
  ImGui::PopStyleColor();
  return changed;
}

}  // namespace quorvane
