// The text of an operating-system error number, safe to call from any thread.
#pragma once

#include <string>
#include <system_error>

namespace quorvane {

inline std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace quorvane
