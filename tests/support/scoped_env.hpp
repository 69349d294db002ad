// Sets an environment variable for the lifetime of the object and puts back what was there.
// Values are UTF-8 text; on Windows they go into the process's UTF-16 environment, where the
// program reads them.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#if defined(_WIN32)
#include "platform/win32/text.hpp"
#endif

namespace quorvane::testing {

// Sets (or, for none, removes) the variable.
inline void set_environment(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // An empty value removes the variable on Windows, as none does.
  ::_wputenv_s(kovra::win32::widen(name).c_str(),
               value ? kovra::win32::widen(*value).c_str() : L"");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    old_ = raw_value(name);
    set_environment(name_, value);
  }
  ~ScopedEnv() { set_environment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The value as it is, an empty one included (environment_text counts that as none).
  static std::optional<std::string> raw_value(const char* name) {
#if defined(_WIN32)
    if (const wchar_t* old = ::_wgetenv(kovra::win32::widen(name).c_str())) {
      return kovra::win32::narrow(old);
    }
#else
    if (const char* old = ::getenv(name)) return std::string(old);
#endif
    return std::nullopt;
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quorvane::testing
