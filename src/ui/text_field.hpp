// Single-line text fields over a std::string, on the sunken background the editor's text
// fields use (the darkest fill), whatever the frame colour of the other widgets is.
#pragma once

#include <string>

namespace quorvane {

// Edits `text` in place; `hint` (or none) shows while it is empty. True when the text changed.
bool string_field(const char* id, const char* hint, std::string& text);

}  // namespace quorvane
