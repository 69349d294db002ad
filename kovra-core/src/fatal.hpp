// Fatal internal errors: broken invariants that no caller can recover from. They print one line
// naming what failed and abort, so a bad index never turns into silent memory corruption.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// Prints "fatal error: <message>" to standard error and aborts the process.
[[noreturn]] void fatal_error(std::string_view message);

// Prints "fatal error: <what>: index <index> out of bounds for length <length>" and aborts.
[[noreturn]] void fatal_index_out_of_bounds(std::string_view what, std::uint64_t index,
                                            std::uint64_t length);

}  // namespace kovra
