/*
 * Handles files dropped onto a window on Windows. A COM drop target turns OLE's drag callbacks
 * into DragEntered, DragMoved, DragLeft and DragDropped events for a sink, reading the files from
 * the data's CF_HDROP offer. The files read on entry are kept for the hover events and serve as a
 * fallback at the drop. The sink's answer decides whether copy is reported back as the effect.
 */
#include "platform/window/win32/drop_target.hpp"

#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <utility>

#include "platform/win32/com.hpp"
#include "platform/win32/com_object.hpp"
#include "platform/window/win32/ole_drag.hpp"

namespace kovra::window {
namespace {

DWORD effect_for(EventStatus status, DWORD allowed) {
  // Only copy is ever granted, and only when the source allows it: an accepted drop whose allowed
  // effects are DROPEFFECT_MOVE alone gets DROPEFFECT_NONE.
  return status == EventStatus::AcceptDrop ? (allowed & DROPEFFECT_COPY) : DROPEFFECT_NONE;
}

class FileDropTarget final : public win32::ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit FileDropTarget(DropTargetSink& sink) : sink_(sink) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    // The files are read once per drag; every DragOver reuses them.
    files_ = offered_files(data);
    *effect =
        effect_for(sink_.deliver_drag(DragEntered{sink_.logical_from_screen(at), files_}), *effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    *effect =
        effect_for(sink_.deliver_drag(DragMoved{sink_.logical_from_screen(at), files_}), *effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    files_.clear();
    sink_.deliver_drag(DragLeft{});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    // The drop carries its own offer; a source may render it only now.
    std::vector<std::filesystem::path> files = offered_files(data);
    // An empty offer at the drop falls back to what DragEnter saw.
    if (files.empty()) files = std::move(files_);
    files_.clear();
    *effect = effect_for(
        sink_.deliver_drag(DragDropped{sink_.logical_from_screen(at), std::move(files)}), *effect);
    return S_OK;
  }

 private:
  DropTargetSink& sink_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace

std::vector<std::filesystem::path> offered_files(IDataObject* data) {
  std::vector<std::filesystem::path> files;
  if (data == nullptr) return files;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return files;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const auto drop = static_cast<HDROP>(medium.hGlobal);
    // The index 0xFFFFFFFF asks for the number of files, not for a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      if (length == 0) continue;
      // length counts characters without the terminator, so the buffer gets one more; got then
      // trims the string to what was copied.
      std::wstring name(length + 1, L'\0');
      const UINT got = DragQueryFileW(drop, i, name.data(), length + 1);
      name.resize(got);
      if (!name.empty()) files.emplace_back(std::move(name));
    }
  }
  // Once GetData has succeeded, the medium is freed in every case, even one whose storage type was
  // not read.
  ReleaseStgMedium(&medium);
  return files;
}

IDropTarget* create_drop_target(DropTargetSink& sink) {
  return new FileDropTarget(sink);
}

Status register_drop_target(HWND window, DropTargetSink& sink) {
  if (auto ready = win32::ensure_ole_initialized(); !ready) return ready;
  IDropTarget* target = create_drop_target(sink);
  const HRESULT hr = RegisterDragDrop(window, target);
  // The registration keeps its own reference; this drops the one create_drop_target handed over.
  target->Release();
  if (FAILED(hr)) return Error{"RegisterDragDrop: " + win32::hresult_message(hr)};
  return {};
}

void revoke_drop_target(HWND window) {
  RevokeDragDrop(window);
}

}  // namespace kovra::window
