// Naming the calling thread for debuggers and /proc. Linux keeps only 15 bytes of a name, so
// longer names are cut (at a character boundary); messages should use the full name.
#pragma once

#include <string_view>

#include "platform/result.hpp"

namespace kovra {

// Longest name the operating system keeps, in bytes.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

Status set_current_thread_name(std::string_view name);

}  // namespace kovra
