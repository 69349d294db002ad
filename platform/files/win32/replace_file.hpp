// Windows: swapping a finished file into the place of an existing one (ReplaceFileW), which keeps
// the replaced file's attributes and security and writes through to the disk.
#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace kovra {

// The file calls a replacement makes; each returns 0 or the system's error code. Tests put
// failing ones in their place.
struct ReplaceFileCalls {
  unsigned long (*replace)(const wchar_t* target, const wchar_t* replacement);
  unsigned long (*move_over)(const wchar_t* from, const wchar_t* to);
};
const ReplaceFileCalls& system_replace_file_calls();

// The calls every replacement without calls of its own makes: the system's, unless a test has
// put stand-ins in their place (null puts the system's back). The stand-ins must outlive their
// use.
const ReplaceFileCalls& current_replace_file_calls();
void use_replace_file_calls(const ReplaceFileCalls* calls);

// Puts `replacement` in the place of `target`, which must exist. When the system could not move
// the replacement in after taking the target away, the replacement is moved into place. A
// failure reads as the system's text with the code as an HRESULT in parentheses.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& replacement,
                    const ReplaceFileCalls& calls = current_replace_file_calls());

}  // namespace kovra
