// What a failed check inside the GUI library raises.
#pragma once

#include <stdexcept>
#include <string>

namespace kovra::gui {

class GuiAssertError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void imgui_assert_failed(const char* expr, const char* file, int line);

}  // namespace kovra::gui
