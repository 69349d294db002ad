/*
 * Drags a file out of the window with OLE. The path becomes two byte payloads, a DROPFILES block
 * and a bare wide name, held by a data object that copies them into a fresh global block on each
 * request. start_native_drag sets OLE up on the thread, registers the file-name format, builds the
 * data object and a drop source, and runs the blocking loop inside a modal scope, releasing its
 * references afterwards. The OLE entry points come through OleCalls so they can be replaced.
 */
#include "platform/window/win32/ole_drag.hpp"

#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/win32/com.hpp"
#include "platform/win32/com_object.hpp"
#include "platform/win32/text.hpp"
#include "platform/window/modal_loop.hpp"

namespace kovra::win32 {
namespace {

// The flag is per thread because OLE is set up per thread; a second window thread calls
// OleInitialize for itself.
thread_local bool ole_ready = false;

bool offers_hglobal(const FORMATETC& format) {
  return (format.tymed & TYMED_HGLOBAL) != 0;
}

void append_u32(std::vector<std::byte>& out, std::uint32_t value) {
  // Bytes are written in little-endian order: 20 becomes 0x14, 0, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// Little-endian UTF-16 and `zeros` 16-bit terminators.
void append_utf16(std::vector<std::byte>& out, std::wstring_view text, int zeros) {
  for (const wchar_t unit : text) {
    const auto u = static_cast<std::uint16_t>(unit);
    out.push_back(static_cast<std::byte>(u & 0xFF));
    out.push_back(static_cast<std::byte>(u >> 8));
  }
  // Each terminator is two zero bytes; for example, "ab" with two terminators gives 4 + 4 = 8
  // bytes.
  out.insert(out.end(), 2 * static_cast<std::size_t>(zeros), std::byte{0});
}

using Formats = std::array<FORMATETC, 2>;

// These are the formats offered, in the order the enumerator reports them: the file drop first,
// then the registered file-name format.
Formats drag_formats(UINT file_name_format) {
  return {FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
          FORMATETC{static_cast<CLIPFORMAT>(file_name_format), nullptr, DVASPECT_CONTENT, -1,
                    TYMED_HGLOBAL}};
}

class DragFormatEnumerator final : public ComObject<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  DragFormatEnumerator(const Formats& formats, std::size_t position)
      : formats_(formats), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    // A fetch never returns more than is left: at position 1 of 2, a request for 2 yields 1 and
    // S_FALSE.
    const std::size_t n = std::min<std::size_t>(count, formats_.size() - position_);
    // A null output array is tolerated only when nothing remains to fetch.
    if (n > 0 && out == nullptr) return E_POINTER;
    for (std::size_t i = 0; i < n; ++i) out[i] = formats_[position_ + i];
    position_ += n;
    if (fetched != nullptr) *fetched = static_cast<ULONG>(n);
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Skipping past the end stops at the end and still reports S_OK.
    position_ = std::min<std::size_t>(position_ + count, formats_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new DragFormatEnumerator(formats_, position_);
    return S_OK;
  }

 private:
  Formats formats_;
  std::size_t position_;
};

class DragDataObject final : public ComObject<IDataObject, IID_IDataObject> {
 public:
  DragDataObject(std::vector<std::byte> hdrop, std::vector<std::byte> file_name, UINT format)
      : hdrop_(std::move(hdrop)), file_name_(std::move(file_name)), file_name_format_(format) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    const std::vector<std::byte>* payload = payload_for(*format);
    if (payload == nullptr) return DV_E_FORMATETC;
    // Every request gets a new block because the receiver frees it; the block is at least one byte
    // so an empty payload still gets one that can be locked.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(payload->size(), 1));
    if (block == nullptr) {
      const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      // GetLastError may report no error, and HRESULT_FROM_WIN32(0) is S_OK, so a failure code is
      // forced.
      return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    void* bytes = GlobalLock(block);
    if (bytes == nullptr) {
      GlobalFree(block);
      return E_OUTOFMEMORY;
    }
    if (!payload->empty()) std::memcpy(bytes, payload->data(), payload->size());
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object, the receiver frees hGlobal itself, as ReleaseStgMedium does.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    return payload_for(*format) != nullptr ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    // Only the readable formats are listed; asking for the settable direction returns null and
    // E_NOTIMPL.
    if (direction != DATADIR_GET) {
      *out = nullptr;
      return E_NOTIMPL;
    }
    *out = new DragFormatEnumerator(drag_formats(file_name_format_), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  // Aspect and index do not matter: there is one rendering of each.
  const std::vector<std::byte>* payload_for(const FORMATETC& format) const {
    // A request that does not accept a global memory block is refused, whatever its format.
    if (!offers_hglobal(format)) return nullptr;
    if (format.cfFormat == CF_HDROP) return &hdrop_;
    if (format.cfFormat == file_name_format_) return &file_name_;
    return nullptr;
  }

  std::vector<std::byte> hdrop_;
  std::vector<std::byte> file_name_;
  UINT file_name_format_;
};

class DragDropSource final : public ComObject<IDropSource, IID_IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Escape cancels even while the button is held; otherwise the drag lasts while the left button
    // is down and drops when it is released.
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) != 0 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// OLE's modal loop: the one place that runs it, so that whatever must know a modal loop is
// running (the editor's frame driver must not start a frame from inside it) wraps this call.
HRESULT run_drag_loop(const OleCalls& calls, IDataObject* data, IDropSource* source) {
  // The scope lives for the whole function, so both the loop and the later button-up message run
  // inside it.
  const kovra::window::ModalLoopScope modal;
  DWORD effect = DROPEFFECT_NONE;
  const HWND captured = GetCapture();
  if (captured == nullptr) return calls.do_drag_drop(data, source, DROPEFFECT_COPY, &effect);
  // OLE takes the capture for its loop; the window's own press ends with the drag.
  ReleaseCapture();
  const HRESULT hr = calls.do_drag_drop(data, source, DROPEFFECT_COPY, &effect);
  // The button-up is sent after the loop returns, whatever its result, to the window that held the
  // capture.
  SendMessageW(captured, WM_LBUTTONUP, 0, 0);
  return hr;
}

}  // namespace

const OleCalls& system_ole_calls() {
  // The table is built once on first use and shared by every default argument.
  static const OleCalls calls{&OleInitialize, &RegisterClipboardFormatW, &DoDragDrop};
  return calls;
}

Status ensure_ole_initialized(const OleCalls& calls) {
  if (ole_ready) return {};
  const HRESULT hr = calls.ole_initialize(nullptr);
  if (FAILED(hr)) return Error{"OleInitialize: " + hresult_message(hr)};
  ole_ready = true;  // S_FALSE too: it was already set up, and stays so
  return {};
}

std::vector<std::byte> hdrop_payload(std::wstring_view path) {
  // The DROPFILES header is five 4-byte fields: the offset of the names, the point's x and y, the
  // client-area flag and the wide-names flag.
  constexpr std::uint32_t kHeader = 20;  // sizeof(DROPFILES)
  std::vector<std::byte> out;
  // For example, "C:\a" has 4 units, so the block is 20 + 8 + 4 = 32 bytes.
  out.reserve(kHeader + 2 * path.size() + 4);
  append_u32(out, kHeader);  // where the file list starts
  append_u32(out, 0);        // drop point x, y
  append_u32(out, 0);
  append_u32(out, 0);  // client-area point
  append_u32(out, 1);  // wide names
  // The name's terminator, then the empty name that ends the list.
  append_utf16(out, path, 2);
  return out;
}

std::vector<std::byte> file_name_payload(std::wstring_view path) {
  std::vector<std::byte> out;
  out.reserve(2 * path.size() + 2);
  append_utf16(out, path, 1);
  return out;
}

IDataObject* create_drag_data_object(std::vector<std::byte> hdrop, std::vector<std::byte> file_name,
                                     UINT file_name_format) {
  return new DragDataObject(std::move(hdrop), std::move(file_name), file_name_format);
}

IDropSource* create_drag_drop_source() {
  return new DragDropSource();
}

Status start_native_drag(std::string_view utf8_path, const OleCalls& calls) {
  if (auto ready = ensure_ole_initialized(calls); !ready) return ready;
  // Registering the same name gives the same id each time, so repeated drags share one format; 0
  // means failure.
  const UINT file_name_format = calls.register_clipboard_format(kFileNameFormatName);
  if (file_name_format == 0) return Error{"RegisterClipboardFormatW failed"};
  const std::wstring path = widen(utf8_path);
  // Both payloads come from one widened path, so the two formats name the same file.
  IDataObject* data =
      create_drag_data_object(hdrop_payload(path), file_name_payload(path), file_name_format);
  IDropSource* source = create_drag_drop_source();
  const HRESULT hr = run_drag_loop(calls, data, source);
  // These releases come only after the loop has ended, so the objects exist for every request made
  // during the drag.
  source->Release();
  data->Release();
  // A drop and a cancel are both the end of a drag that worked.
  if (FAILED(hr)) return Error{"DoDragDrop failed: HRESULT(" + hresult_hex(hr) + ")"};
  return {};
}

}  // namespace kovra::win32
