#include "platform/win32/com.hpp"

#include <cstdio>

#include "platform/win32/text.hpp"

namespace kovra::win32 {

ComScope::ComScope() noexcept
    : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)),
      usable_(SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE),
      owns_(SUCCEEDED(hr_)) {}

ComScope::~ComScope() {
  if (owns_) CoUninitialize();
}

std::string hresult_text(HRESULT hr) {
  const auto code = static_cast<unsigned long>(hr);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  const std::string text = error_text(code);
  if (text == "error " + std::to_string(code)) return std::string("error ") + hex;
  return text + " (" + hex + ")";
}

}  // namespace kovra::win32
