// The one IUnknown the program's own COM objects share: an atomic reference count, and a
// QueryInterface that answers the identity, the object's own interface, the agile marker and the
// system's free-threaded marshaler. The objects are handed to OLE, which may call them from C
// code: a null interface id is answered, not trusted away.
#pragma once

#include <objidl.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kovra::win32 {

// Objects of the program's own COM classes alive now; a released object that stays counted here
// has leaked.
std::int64_t live_com_objects();

namespace com_detail {
void count_object(int change);
// The free-threaded marshaler aggregated into `outer`, created on the first request (under
// `once`: the object calls itself agile, so requests may come from several threads at once).
struct Marshaler {
  std::once_flag once;
  IUnknown* inner = nullptr;  // the aggregated marshaler's own unknown
  HRESULT made = S_OK;
};
HRESULT marshaler_interface(IUnknown* outer, Marshaler& marshaler, void** out);
}  // namespace com_detail

// `Interface` is the object's own interface (derived from IUnknown), `Iid` its id. COM
// interfaces have no virtual destructor; the object only ever deletes itself, through its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, const IID& Iid>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    const IID* id = &riid;
    // A C caller can pass null; keep the compiler from assuming a reference never is.
    asm volatile("" : "+r"(id));
    if (id == nullptr || out == nullptr) return E_POINTER;
    if (IsEqualIID(*id, IID_IUnknown) || IsEqualIID(*id, IID_IAgileObject) ||
        IsEqualIID(*id, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(*id, IID_IMarshal)) {
      return com_detail::marshaler_interface(static_cast<Interface*>(this), marshaler_, out);
    }
    // No Windows Runtime members (IInspectable, IWeakReferenceSource): nothing here needs them.
    *out = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(count_.fetch_add(1, std::memory_order_relaxed) + 1);
  }

  ULONG STDMETHODCALLTYPE Release() override {
    const std::int64_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  ComObject() { com_detail::count_object(1); }
  virtual ~ComObject() {
    if (marshaler_.inner != nullptr) marshaler_.inner->Release();
    com_detail::count_object(-1);
  }

 private:
  std::atomic<std::int64_t> count_{1};
  com_detail::Marshaler marshaler_;
};
#pragma GCC diagnostic pop

}  // namespace kovra::win32
