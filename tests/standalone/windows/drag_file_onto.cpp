// Test helper for the Windows program under wine: drags a file onto the editor of the window with
// the given title, as a file manager would. The pointer is put at a point of the editor (its
// first child window) given as fractions of its size, and the drag starts with no button held,
// so OLE drops the file there at once.
//   drag_file_onto TITLE X-FRACTION Y-FRACTION PATH
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/text.hpp"
#include "platform/window/win32/ole_drag.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: drag_file_onto TITLE X-FRACTION Y-FRACTION PATH\n");
    return 2;
  }
  const std::wstring title = kovra::win32::widen(argv[1]);
  HWND top = nullptr;
  HWND editor = nullptr;
  for (int i = 0; i < 200 && editor == nullptr; ++i) {
    top = FindWindowW(nullptr, title.c_str());
    if (top != nullptr) editor = FindWindowExW(top, nullptr, L"KovraWindow", nullptr);
    if (editor == nullptr) Sleep(50);
  }
  if (editor == nullptr) {
    std::fprintf(stderr, "no editor window in \"%s\"\n", argv[1]);
    return 1;
  }
  RECT client{};
  GetClientRect(editor, &client);
  POINT at{static_cast<LONG>(client.right * std::atof(argv[2])),
           static_cast<LONG>(client.bottom * std::atof(argv[3]))};
  ClientToScreen(editor, &at);
  SetCursorPos(at.x, at.y);
  const auto dragged = kovra::win32::start_native_drag(argv[4]);
  if (!dragged) {
    std::fprintf(stderr, "%s\n", dragged.error().c_str());
    return 1;
  }
  std::printf("dropped at %ld,%ld\n", at.x, at.y);
  return 0;
}
