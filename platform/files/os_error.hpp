// A C library error number (errno) as the failure the program reports: the system's own text,
// safe to make from any thread.
#pragma once

#include <string>
#include <system_error>

#include "platform/result.hpp"

namespace kovra {

inline std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

inline Error os_error(int error_number) {
  return Error{os_error_text(error_number)};
}

}  // namespace kovra
