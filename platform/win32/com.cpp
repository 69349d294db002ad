/*
 * Joins the thread to COM for the lifetime of a scope, formats HRESULT codes as text, keeps a
 * process-wide count of live COM objects, and creates a free-threaded marshaler lazily.
 */
#include "platform/win32/com.hpp"

#include <atomic>
#include <cstdio>

#include "platform/win32/com_object.hpp"
#include "platform/win32/text.hpp"

namespace kovra::win32 {

// RPC_E_CHANGED_MODE means the thread already uses another apartment model, so COM works but this
// scope must not uninitialize. S_FALSE counts as success and needs its matching CoUninitialize.
ComScope::ComScope() noexcept
    : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)),
      usable_(SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE),
      owns_(SUCCEEDED(hr_)) {}

ComScope::~ComScope() {
  if (owns_) CoUninitialize();
}

namespace {

// Empty when the system has no text for the code.
std::string system_text(HRESULT hr) {
  const auto code = static_cast<unsigned long>(hr);
  std::string text = error_text(code);
  // A text of the form "error N" is taken to mean that error_text found no system message for the
  // code.
  if (text == "error " + std::to_string(code)) return {};
  return text;
}

}  // namespace

std::string hresult_hex(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return hex;
}

std::string hresult_text(HRESULT hr) {
  const std::string text = system_text(hr);
  if (text.empty()) return "error " + hresult_hex(hr);
  return text + " (" + hresult_hex(hr) + ")";
}

std::string hresult_message(HRESULT hr) {
  const std::string text = system_text(hr);
  if (text.empty()) return hresult_hex(hr);
  return text + " (" + hresult_hex(hr) + ")";
}

namespace {
std::atomic<std::int64_t> live_objects{0};
}  // namespace

std::int64_t live_com_objects() {
  return live_objects.load(std::memory_order_acquire);
}

namespace com_detail {

void count_object(int change) {
  live_objects.fetch_add(change, std::memory_order_acq_rel);
}

HRESULT marshaler_interface(IUnknown* outer, Marshaler& marshaler, void** out) {
  *out = nullptr;
  // call_once creates the marshaler only once per Marshaler, even under concurrent queries. A
  // failure is stored in made and returned by every later call.
  std::call_once(marshaler.once, [&] {
    marshaler.made = CoCreateFreeThreadedMarshaler(outer, &marshaler.inner);
    if (FAILED(marshaler.made)) marshaler.inner = nullptr;
  });
  if (marshaler.inner == nullptr) return FAILED(marshaler.made) ? marshaler.made : E_NOINTERFACE;
  return marshaler.inner->QueryInterface(IID_IMarshal, out);
}

}  // namespace com_detail

}  // namespace kovra::win32
