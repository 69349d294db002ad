// Dragging a file out of the program into another one (a file manager, an audio workstation):
// OLE's blocking drag loop with a data object that offers the file as a file drop (CF_HDROP) and
// as a file name ("FileNameW"), copy only. Runs on the window thread, which OLE makes a
// single-threaded apartment.
#pragma once

#include <objidl.h>
#include <oleidl.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kovra::win32 {

inline constexpr wchar_t kFileNameFormatName[] = L"FileNameW";

// The OLE calls a drag makes; tests put failing or counting ones in their place.
struct OleCalls {
  HRESULT(WINAPI* ole_initialize)(LPVOID reserved);
  UINT(WINAPI* register_clipboard_format)(LPCWSTR name);
  HRESULT(WINAPI* do_drag_drop)
  (IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);
};
const OleCalls& system_ole_calls();

// Sets OLE up on the calling thread once (OleInitialize). A failure ("OleInitialize: " and the
// system's text with the code) is tried again by the next call; OLE is never torn down.
Status ensure_ole_initialized(const OleCalls& calls = system_ole_calls());

// The DROPFILES block of one wide path: header, the name, and the two terminating zeros.
std::vector<std::byte> hdrop_payload(std::wstring_view path);
// The path and one terminating zero.
std::vector<std::byte> file_name_payload(std::wstring_view path);

// A data object offering both payloads (the file name under the registered format id), with one
// reference held by the caller.
IDataObject* create_drag_data_object(std::vector<std::byte> hdrop, std::vector<std::byte> file_name,
                                     UINT file_name_format);
// The drop source of a drag held with the left button: Escape cancels, releasing drops.
IDropSource* create_drag_drop_source();

// Drags the file until it is dropped or the drag is cancelled (both are success). The window
// that holds the mouse capture gives it up for the drag and gets a left-button release after it,
// so it does not go on believing its button is held. Failures read "OleInitialize: ...",
// "RegisterClipboardFormatW failed" or "DoDragDrop failed: HRESULT(0x........)".
Status start_native_drag(std::string_view utf8_path, const OleCalls& calls = system_ole_calls());

}  // namespace kovra::win32
